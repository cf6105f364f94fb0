#include "WinApi.h"

#include "BoxPreparation.h"
#include "BoxScreen.h"
#include "MemoryReserve.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_messagebox.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

namespace
{
    pid_t boxOwner = 0;

    // Runs in SDL's child process, which shows the X11 box while the program waits for it: the
    // box must go when the program goes, by a signal or a kill as well as by its button.
    void endWithOwner()
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != boxOwner)
            _exit(1);
    }

    void boxEndsWithProgram()
    {
        static const bool registered = [] {
            boxOwner = getpid();
            return pthread_atfork(nullptr, nullptr, endWithOwner) == 0;
        }();
        (void)registered;
    }

    void reportUnshown(const char* problem, const char* reason)
    {
        std::fprintf(stderr, "The message box could not be shown: %s%s%s\n", problem,
                     *problem && *reason ? "; " : "", reason);
        std::fflush(stderr);
    }

    void showBox(LPCSTR text, LPCSTR caption, UINT type)
    {
        // SDL's simple box is modal, has one OK button that Return and Escape also press, and
        // treats closing the window as dismissal. It is as wide as its longest line and not shown
        // at all if that exceeds what the X server can allocate, hence the layout.
        const BoxText box = fitToScreen(text);
        const Uint32 kind = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        boxEndsWithProgram();
        if (SDL_ShowSimpleMessageBox(kind, caption, box.text.c_str(), nullptr) != 0)
            // SDL shows its X11 box from a child process, whose reason is lost; what was found
            // out here comes first.
            reportUnshown(box.problem.c_str(), (std::string("SDL: ") + SDL_GetError()).c_str());
    }
}

void prepareMessageBox()
{
    SDL_ClearError();
    holdMemoryReserve();
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
    releaseMemoryReserve();
    try
    {
        showBox(text, caption, type);
    }
    catch (const std::bad_alloc&)
    {
        reportUnshown("out of memory", "");
    }
    return IDOK;
}
