#include "WinApi.h"

#include <SDL2/SDL_messagebox.h>

#include <cstdio>

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    // SDL's simple box is modal, has one OK button that Return and Escape also press, and treats
    // closing the window as dismissal; it fails harmlessly where no display can be opened.
    const Uint32 kind = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(kind, caption, text, nullptr);
    return IDOK;
}
