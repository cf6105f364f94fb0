// The X keyboard focus that raw-gl found, handed back however it ends. Without a window manager
// SDL gives its window the focus, to revert to nothing when the window goes: after raw-gl no
// window on that display, the error box among them, would take a key.
#pragma once

#include <SDL2/SDL_video.h>

// Notes the focus found, before the window is made; nothing on a display that cannot be opened.
class KeyboardFocus
{
public:
    KeyboardFocus();

    // Once the window holds the focus: when it goes, by its program's end, an exception or a
    // signal, the X server gives the focus back to what was found (the pointer's window where
    // that followed the pointer, as on a bare server, and the root window where it was a window
    // of its own).
    void revertWhenWindowGoes(SDL_Window* window) const;

private:
    unsigned long found = 0;
    bool known = false;
};
