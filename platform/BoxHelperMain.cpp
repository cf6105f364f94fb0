// kestrin_box OWNER KIND CAPTION: shows the program's message box. Started by MessageBoxA from
// beside the program's executable, with the box's text on standard input; OWNER is the program's
// process, KIND "error" or "information". Exits with 0 once the box is dismissed, and with 1,
// having said why on standard error, if it cannot be shown.
#include "BoxScreen.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_messagebox.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
    pid_t boxOwner = 0;

    // The box goes when the program goes, by a signal or a kill as well as by its button: this
    // process and the child SDL shows its X11 box from each end when their parent does. A parent
    // gone before the request is caught by the parent check.
    void endWithOwner()
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != boxOwner)
            _exit(1);
    }

    void reportUnshown(const char* problem, const char* reason)
    {
        std::fprintf(stderr, "The message box could not be shown: %s%s%s\n", problem,
                     *problem && *reason ? "; " : "", reason);
        std::fflush(stderr);
    }
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s OWNER error|information CAPTION < TEXT\n", argv[0]);
        return 2;
    }
    boxOwner = pid_t(std::atol(argv[1]));
    endWithOwner();
    boxOwner = getpid();
    if (pthread_atfork(nullptr, nullptr, endWithOwner) != 0)
        return 1;
    // SDL 2.26 allocates its error buffer on first use; made now, while that cannot fail.
    SDL_ClearError();

    const std::string text(std::istreambuf_iterator<char>(std::cin), {});
    // SDL's simple box is modal, has one OK button that Return and Escape also press, and treats
    // closing the window as dismissal. It is as wide as its longest line and not shown at all if
    // that exceeds what the X server can allocate, hence the layout.
    const BoxText box = fitToScreen(text);
    const Uint32 kind = std::string(argv[2]) == "error" ? SDL_MESSAGEBOX_ERROR
                                                        : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(kind, argv[3], box.text.c_str(), nullptr) == 0)
        return 0;
    // SDL shows its X11 box from a child process, whose reason is lost; what was found out here
    // comes first.
    reportUnshown(box.problem.c_str(), (std::string("SDL: ") + SDL_GetError()).c_str());
    return 1;
}
