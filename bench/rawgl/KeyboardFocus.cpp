#include "rawgl/KeyboardFocus.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <initializer_list>
#include <memory>

namespace
{
    // The focus on the display SDL will use; nothing if it cannot be opened.
    bool focusFound(Window& found)
    {
        const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
        if (!display)
            return false;
        int revert = 0;
        XGetInputFocus(display.get(), &found, &revert);
        return true;
    }

    // What X can revert a lost focus to: nothing, the pointer's window, or the parent of the
    // window that had it.
    int revertTo(Window found)
    {
        if (found == None)
            return RevertToNone;
        return found == PointerRoot ? RevertToPointerRoot : RevertToParent;
    }

    void revertWhenWindowGoes(SDL_Window* window, Window found)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            return;
        Display* display = info.info.x11.display;
        // SDL's own requests, the focus it gave the window among them, reach the server first.
        XSync(display, False);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != info.info.x11.window)
            return;
        XSetInputFocus(display, focus, revertTo(found), CurrentTime);
        XSync(display, False);
    }

    // Holds the signals that end the program back for its lifetime; one that came meanwhile is
    // delivered, with its default action, as it ends.
    class EndingSignalsHeld
    {
    public:
        EndingSignalsHeld()
        {
            sigset_t ending;
            sigemptyset(&ending);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                sigaddset(&ending, signal);
            pthread_sigmask(SIG_BLOCK, &ending, &before);
        }
        ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
        EndingSignalsHeld(const EndingSignalsHeld&) = delete;
        EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    private:
        sigset_t before;
    };
}

SDL_Window* createWindowGivingFocusBack(const char* title, int width, int height, Uint32 flags)
{
    const EndingSignalsHeld held;
    Window found = None;
    const bool known = focusFound(found);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (window && known)
        revertWhenWindowGoes(window, found);
    return window;
}
