#include "KeyboardFocus.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <memory>

namespace
{
    // What X can revert a lost focus to: nothing, the pointer's window, or the parent of the
    // window that had it.
    int revertTo(Window found)
    {
        if (found == None)
            return RevertToNone;
        return found == PointerRoot ? RevertToPointerRoot : RevertToParent;
    }
}

KeyboardFocus::KeyboardFocus()
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display.get(), &focus, &revert);
    found = focus;
    known = true;
}

void KeyboardFocus::revertWhenWindowGoes(SDL_Window* window) const
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!known || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    // SDL's own requests, the focus it gave the window among them, reach the server first.
    XSync(display, False);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Only the focus SDL gave the window is changed; a window manager's choice stays.
    if (focus != info.info.x11.window)
        return;
    XSetInputFocus(display, focus, revertTo(found), CurrentTime);
    XSync(display, False);
}
