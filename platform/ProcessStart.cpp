#include "ProcessStart.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace
{
    // open takes the lowest free descriptor, so going up from 0 fills each gap in place.
    void openStandardDescriptors()
    {
        for (int descriptor = 0; descriptor <= 2; ++descriptor)
            if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
                open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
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
    signal(SIGXFSZ, SIG_IGN);
    shareOneArenaUnderAddressLimit();
}
