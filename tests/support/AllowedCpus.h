// The CPUs this test process may run on, in order: what a program it starts inherits.
#pragma once

#include <sched.h>

#include <vector>

inline std::vector<int> allowedCpus()
{
    cpu_set_t cpus;
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &cpus))
            allowed.push_back(cpu);
    return allowed;
}
