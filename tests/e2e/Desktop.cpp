/*
 * Answers questions about the windows of an X display over one connection, opened by the
 * constructor and closed by the destructor. Windows are looked up afresh on each call and handed
 * out as ids, so one may vanish before its id comes back in. The constructor therefore replaces
 * Xlib's error handler, whose default ends the process, and a failed lookup becomes 0, an empty
 * image or an all-zero rectangle.
 */
#include "Desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace
{
    // Windows come and go while the test looks at them; a vanished one is simply not found.
    int ignoreErrors(Display*, XErrorEvent*) { return 0; }

    std::string titleOf(Display* display, Window window)
    {
        XTextProperty property{};
        if (!XGetWMName(display, window, &property) || !property.value)
            return "";
        // The bytes are taken undecoded, with nitems as their length, so findWindow compares
        // titles byte for byte.
        std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
        return title;
    }

    bool viewable(Display* display, Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    // Visits direct children only, bottom-most first, from a snapshot: a child may be gone when
    // visit receives it. Xlib allocates the list and leaves it null for a childless parent.
    template <typename Visit> void forChildren(Display* display, Window parent, Visit visit)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
            return;
        for (unsigned int i = 0; i < count; ++i)
            visit(children[i]);
        if (children)
            XFree(children);
    }
}

Desktop::Desktop() : display(XOpenDisplay(nullptr))
{
    if (!display)
        throw std::runtime_error("cannot open the X display");
    XSetErrorHandler(ignoreErrors);
}

Desktop::~Desktop()
{
    XCloseDisplay(display);
}

unsigned long Desktop::findWindow(const std::string& title) const
{
    Window found = 0;
    forChildren(display, DefaultRootWindow(display), [&](Window window) {
        // Testing found first keeps the bottom-most match and spares the remaining windows their
        // server round trips.
        if (!found && titleOf(display, window) == title && viewable(display, window))
            found = window;
    });
    return found;
}

RgbImage Desktop::capture(unsigned long window) const
{
    RgbImage image;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return image;
    // XGetImage fails for a window that is unmapped or reaches beyond the screen; with errors
    // ignored, that arrives here as null.
    XImage* pixels = XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                               AllPlanes, ZPixmap);
    if (!pixels)
        return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.bytes.reserve(std::size_t(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const unsigned long pixel = XGetPixel(pixels, x, y);
            // The shifts fit the masks ff0000, ff00 and ff: pixel 3d80ff gives 61, 128, 255.
            image.bytes.push_back(std::uint8_t((pixel & pixels->red_mask) >> 16));
            image.bytes.push_back(std::uint8_t((pixel & pixels->green_mask) >> 8));
            image.bytes.push_back(std::uint8_t(pixel & pixels->blue_mask));
        }
    XDestroyImage(pixels);
    return image;
}

Rect Desktop::geometry(unsigned long window) const
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {0, 0, 0, 0};
    int left = 0, top = 0;
    Window ignored = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &ignored);
    return {left, top, attributes.width, attributes.height};
}

int Desktop::screenWidth() const
{
    return DisplayWidth(display, DefaultScreen(display));
}

bool Desktop::keyboardGrabbedElsewhere() const
{
    // Only an attempted grab reveals another client's. A successful one is undone at once, and
    // XSync makes the server process that before returning, lest the probe itself keep keys from
    // the program.
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime);
    if (status == GrabSuccess)
        XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    return status == AlreadyGrabbed;
}

bool Desktop::leftOfButtonPair(unsigned long window, int& x, int& y) const
{
    bool found = false;
    auto search = [&](auto& self, Window parent) -> void {
        Window pair[2] = {0, 0};
        int count = 0;
        forChildren(display, parent, [&](Window child) {
            if (count < 2)
                pair[count] = child;
            // Counting goes on past two, so that a parent with three children is not taken for a
            // pair.
            ++count;
        });
        XWindowAttributes a{}, b{};
        if (count == 2 && XGetWindowAttributes(display, pair[0], &a) &&
            XGetWindowAttributes(display, pair[1], &b) && a.width == b.width &&
            a.height == b.height && a.y == b.y && a.x != b.x && viewable(display, pair[0]) &&
            viewable(display, pair[1]))
        {
            const XWindowAttributes& left = a.x < b.x ? a : b;
            Window ignored = 0;
            // Child positions are relative to parent, hence the translation from there: x 20 and
            // width 80 give 60 inside it.
            XTranslateCoordinates(display, parent, DefaultRootWindow(display),
                                  left.x + left.width / 2, left.y + left.height / 2, &x, &y,
                                  &ignored);
            found = true;
            return;
        }
        forChildren(display, parent, [&](Window child) {
            if (!found)
                self(self, child);
        });
    };
    search(search, window);
    return found;
}
