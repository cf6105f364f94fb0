// raw-gl's window made so that the X keyboard focus goes back to what raw-gl found, however it
// ends. Without a window manager SDL gives its window the focus, to revert to nothing when the
// window goes: after raw-gl no window on that display, the error box among them, would take a key.
#pragma once

#include <SDL2/SDL_video.h>

// SDL_CreateWindow at an undefined position; when the window goes, by the program's end, an
// exception or a signal, the X server gives the focus back to what was found (the pointer's window
// where the focus followed the pointer, as on a bare server, and the root window where it was a
// window of its own). A window manager's choice of focus stays as it is. SIGINT, SIGTERM, SIGHUP
// and SIGQUIT wait until that is done, so that none can end the program in between.
SDL_Window* createWindowGivingFocusBack(const char* title, int width, int height, Uint32 flags);
