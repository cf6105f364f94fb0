#include "WinApi.h"

#include "BoxPreparation.h"
#include "MemoryReserve.h"

#include <spawn.h>
#include <sys/mman.h>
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

    // The text in a memory file, read from its start: written whole before the helper starts,
    // whatever its length, with no pipe to block on or to break.
    int textFile(LPCSTR text)
    {
        const int file = memfd_create("kestrin-box-text", MFD_CLOEXEC);
        for (size_t left = file < 0 ? 0 : std::strlen(text); left > 0;)
        {
            const ssize_t written = write(file, text, left);
            if (written <= 0)
            {
                close(file);
                return -1;
            }
            text += written;
            left -= size_t(written);
        }
        if (file >= 0 && lseek(file, 0, SEEK_SET) != 0)
        {
            close(file);
            return -1;
        }
        return file;
    }

    // The program runs the engine's and the driver's threads and holds its log, the X connection
    // and the driver's files open; a fork of it that ran X and font code could meet a lock another
    // thread held at the fork, and would hand every descriptor on. The box is shown by a helper
    // that is exec'd instead, single-threaded, with the text on its standard input and only the
    // standard streams open. The helper reports on standard error why a box cannot be shown.
    void showBox(LPCSTR text, LPCSTR caption, UINT type)
    {
        const std::string helper = helperPath();
        const int input = textFile(text);
        if (input < 0)
        {
            reportUnshown("its text cannot be handed to " + helper + ": " + std::strerror(errno));
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::string owner = std::to_string(getpid());
        std::string kind = (type & MB_ICONERROR) ? "error" : "information";
        std::string path = helper, title = caption;
        char* const argv[] = {path.data(), owner.data(), kind.data(), title.data(), nullptr};
        pid_t child = 0;
        const int failure = posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input);
        if (failure != 0)
        {
            reportUnshown(helper + " cannot be started: " + std::strerror(failure));
            return;
        }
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
