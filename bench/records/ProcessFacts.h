// What the kernel knows about this process and machine: start time, CPUs, CPU time, memory.
#pragma once

#include <string>

namespace ProcessFacts
{
    // Milliseconds since the kernel started this process (its fork), as far as the kernel's
    // clock-tick record of the start shows it: up to one tick (10 ms) too long.
    double ageMs();
    // CPUs this process may run on (its affinity mask, so a pinned run counts only its own).
    int usableCpus();
    // The same mask as a CPU list, as taskset -c takes it: "0-6", "0,1", "0-3,8".
    std::string affinityList();
    // CPUs online on the machine, whatever this process may use.
    int onlineCpus();
    // User and system CPU time of every thread of the process so far.
    double cpuMs();
    // User and system CPU time of the calling thread alone so far.
    double threadCpuMs();
    long peakRssKb();
}
