/*
 * Sends window requests over a short-lived X connection opened for each call, so callers need only
 * the window's id.
 */
#include "X11Events.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace
{
    template <typename Action> void withDisplay(Action action)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            throw std::runtime_error("cannot open the X display");
        action(display);
        // Waits until the server has processed the requests, so they are not still queued when the
        // caller continues.
        XSync(display, False);
        XCloseDisplay(display);
    }
}

namespace X11Events
{
    void requestClose(unsigned long window)
    {
        withDisplay([=](Display* display) {
            XEvent event = {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            // Format 32 makes the data a list of longs, the first naming the protocol.
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            // With an empty event mask, the server delivers the event to the client that created
            // the window.
            XSendEvent(display, window, False, NoEventMask, &event);
        });
    }

    void resize(unsigned long window, unsigned int width, unsigned int height)
    {
        withDisplay([=](Display* display) { XResizeWindow(display, window, width, height); });
    }
}
