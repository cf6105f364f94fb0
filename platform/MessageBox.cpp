#include "WinApi.h"

#include "BoxPreparation.h"
#include "MemoryReserve.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

extern char** environ;

namespace
{
    const char* const boxHelper = "kestrin_box";

    void reportUnshown(const std::string& reason)
    {
        std::fprintf(stderr, "The message box could not be shown: %s\n", reason.c_str());
        std::fflush(stderr);
    }

    // The helper beside the running executable, wherever that was started from.
    std::string helperPath()
    {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
        if (length <= 0 || size_t(length) == sizeof self)
            return boxHelper;
        const std::string path(self, size_t(length));
        return path.substr(0, path.rfind('/') + 1) + boxHelper;
    }

    // Writes the whole text into the pipe the helper reads, then closes it. A pipe, unlike a file,
    // takes any length under any file-size limit. A helper that ended before it read everything
    // has said why on standard error; the broken pipe must not end the program, so SIGPIPE is
    // held back for the writes and, if one raised it, taken before it is let through again.
    void handOver(int writeEnd, LPCSTR text)
    {
        sigset_t brokenPipe, before;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
        for (size_t left = std::strlen(text); left > 0;)
        {
            const ssize_t written = write(writeEnd, text, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            text += written;
            left -= size_t(written);
        }
        close(writeEnd);
        const timespec now{0, 0};
        if (!sigismember(&before, SIGPIPE))
            while (sigtimedwait(&brokenPipe, nullptr, &now) == SIGPIPE)
            {
            }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // The program runs the engine's and the driver's threads and holds its log, the X connection
    // and the driver's files open; a fork of it that ran X and font code could meet a lock another
    // thread held at the fork, and would hand every descriptor on. The box is shown by a helper
    // that is exec'd instead, single-threaded, with the text on its standard input and only the
    // standard streams open. The helper reports on standard error why a box cannot be shown.
    void showBox(LPCSTR text, LPCSTR caption, UINT type)
    {
        const std::string helper = helperPath();
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0)
        {
            reportUnshown("its text cannot be handed to " + helper + ": " + std::strerror(errno));
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::string owner = std::to_string(getpid());
        std::string kind = (type & MB_ICONERROR) ? "error" : "information";
        std::string path = helper, title = caption;
        char* const argv[] = {path.data(), owner.data(), kind.data(), title.data(), nullptr};
        pid_t child = 0;
        const int failure = posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        if (failure != 0)
        {
            close(input[1]);
            reportUnshown(helper + " cannot be started: " + std::strerror(failure));
            return;
        }
        // Written after the start: the helper reads the text while it comes, however long it is.
        handOver(input[1], text);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
}

void prepareMessageBox()
{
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
        reportUnshown("out of memory");
    }
    return IDOK;
}
