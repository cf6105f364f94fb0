/*
 * Asks the kernel for the process's age, its CPUs, its CPU time and its peak memory, afresh at
 * every call and with nothing kept between calls. The CPU times are running totals, so a caller
 * takes one reading before its work and one after, and subtracts.
 */
#include "records/ProcessFacts.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ProcessFacts
{
    double ageMs()
    {
        std::ifstream in("/proc/self/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold spaces and parentheses; the fields after it do not.
        const size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            throw std::runtime_error("cannot read the process start time from /proc/self/stat");
        // Steps over the ')' and the space after it, so the first field read is the third of the
        // file.
        std::istringstream fields(stat.substr(nameEnd + 2));
        // Field 22 of the file, the start in clock ticks since boot, is the 20th after the name.
        std::string field;
        // Each read overwrites the one before; the twentieth stays.
        for (int i = 0; i < 20; ++i)
            fields >> field;
        const double startTicks = std::stod(field);
        timespec now;
        // This clock goes on counting while the machine is suspended, as the recorded start does;
        // CLOCK_MONOTONIC would make the age too short after a suspend.
        clock_gettime(CLOCK_BOOTTIME, &now);
        const double nowMs = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
        return nowMs - startTicks * 1e3 / double(sysconf(_SC_CLK_TCK));
    }

    int usableCpus()
    {
        cpu_set_t cpus;
        // The call fails where the kernel's mask is larger than cpu_set_t; the online count then
        // stands in.
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
            return int(sysconf(_SC_NPROCESSORS_ONLN));
        return CPU_COUNT(&cpus);
    }

    std::string affinityList()
    {
        cpu_set_t cpus;
        if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
            return "unknown";
        std::string list;
        for (int first = 0; first < CPU_SETSIZE; ++first)
        {
            if (!CPU_ISSET(first, &cpus))
                continue;
            // CPUs 2, 3, 4 and 7: from first = 2 last grows to 4 and adds "2-4", then first = 7
            // adds ",7".
            int last = first;
            while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &cpus))
                ++last;
            list += (list.empty() ? "" : ",") + std::to_string(first) +
                    (last > first ? "-" + std::to_string(last) : "");
            // Without this jump every later CPU of the run would begin a range of its own.
            first = last;
        }
        return list;
    }

    int onlineCpus()
    {
        return int(sysconf(_SC_NPROCESSORS_ONLN));
    }

    double cpuMs()
    {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }

    double threadCpuMs()
    {
        timespec used;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
        return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
    }

    long peakRssKb()
    {
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives this high-water mark in kilobytes; it does not fall when memory is freed.
        return usage.ru_maxrss;
    }
}
