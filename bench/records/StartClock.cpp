#include "StartClock.h"

#include "ProcessFacts.h"

#include <cerrno>
#include <cstdlib>

ProcessStart processStart()
{
    const BenchClock::time_point now = BenchClock::now();
    if (const char* reading = std::getenv(execClockVariable))
    {
        errno = 0;
        char* end = nullptr;
        const long long ns = std::strtoll(reading, &end, 10);
        const BenchClock::time_point at{std::chrono::nanoseconds(ns)};
        // A reading from another boot or another clock would put the exec after main began.
        if (*reading && *end == '\0' && errno == 0 && at <= now)
            return {at, "exec, read by kestrin_timed_exec"};
    }
    const auto age = std::chrono::duration_cast<BenchClock::duration>(
        std::chrono::duration<double, std::milli>(ProcessFacts::ageMs()));
    return {now - age, "fork, from /proc/self/stat in clock ticks (up to 10 ms long)"};
}
