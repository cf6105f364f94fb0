#include "MemoryReserve.h"

#include <sys/mman.h>

#include <cstddef>

namespace
{
    // The message box shown from a process that had run out: its X connection, font set and
    // layout, and SDL's child process, with room to spare.
    constexpr std::size_t reserveSize = 64u << 20;

    void* reserve = nullptr;
}

void holdMemoryReserve()
{
    if (reserve)
        return;
    void* mapped = mmap(nullptr, reserveSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserve = mapped == MAP_FAILED ? nullptr : mapped;
}

void releaseMemoryReserve()
{
    if (!reserve)
        return;
    munmap(reserve, reserveSize);
    reserve = nullptr;
}
