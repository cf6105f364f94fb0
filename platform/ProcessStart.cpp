#include "ProcessStart.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
    // Opens path in the lowest free descriptor, which must be descriptor; false otherwise.
    bool openAs(int descriptor, const char* path, int flags)
    {
        const int opened = open(path, flags);
        if (opened == descriptor)
            return true;
        if (opened >= 0)
            close(opened);
        return false;
    }

    // open takes the lowest free descriptor, so going up from 0 fills each gap in place. Where
    // /dev/null cannot be opened (a container or chroot without it), the root folder holds the
    // place: every read and write on it fails, and no file or connection can take the number.
    // Without either the program cannot keep its log echo out of what it opens next, and ends.
    void openStandardDescriptors()
    {
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
        {
            if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
                continue;
            if (openAs(descriptor, "/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY))
                continue;
            const int reason = errno;
            if (!openAs(descriptor, "/", O_RDONLY | O_DIRECTORY))
            {
                std::fprintf(stderr,
                             "cannot open /dev/null in place of the closed standard stream %d: "
                             "%s\n",
                             descriptor, std::strerror(reason));
                _exit(1);
            }
            std::fprintf(stderr,
                         "Warning: the standard stream %d was closed and /dev/null cannot be "
                         "opened (%s); what is written there is lost\n",
                         descriptor, std::strerror(reason));
        }
    }

    // A write past a file-size limit raises SIGXFSZ and then fails with EFBIG, unless the signal
    // ends the program first. Caught rather than ignored: exec resets a caught signal to its
    // default, so the programs this one starts get the signal as their caller left it.
    void noteFileSizeLimit(int) {}

    void failWritesPastFileSizeLimit()
    {
        struct sigaction action{};
        action.sa_handler = noteFileSizeLimit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGXFSZ, &action, nullptr);
    }

    // glibc reserves 64 MiB of address space for the arena of each thread that allocates; with
    // the driver's raster threads that is most of the process's size (2.8 GB on 15 CPUs, of which
    // 0.6 GB is mapped for use). Under ulimit -v those reservations, not the program's use, would
    // exhaust the limit.
    void shareOneArenaUnderAddressLimit()
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            mallopt(M_ARENA_MAX, 1);
    }
}

void prepareProcess()
{
    openStandardDescriptors();
    failWritesPastFileSizeLimit();
    shareOneArenaUnderAddressLimit();
}
