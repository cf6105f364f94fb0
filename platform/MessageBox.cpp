#include "WinApi.h"

#include "BoxScreen.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_messagebox.h>

#include <cstdio>

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    // SDL's simple box is modal, has one OK button that Return and Escape also press, and treats
    // closing the window as dismissal. It is as wide as its longest line and not shown at all if
    // that exceeds what the X server can allocate, hence the layout.
    const BoxText box = fitToScreen(text);
    const Uint32 kind = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(kind, caption, box.text.c_str(), nullptr) != 0)
    {
        // SDL shows its X11 box from a child process, whose reason is lost; what was found out
        // here comes first.
        std::fprintf(stderr, "The message box could not be shown: %s%sSDL: %s\n",
                     box.problem.c_str(), box.problem.empty() ? "" : "; ", SDL_GetError());
        std::fflush(stderr);
    }
    return IDOK;
}
