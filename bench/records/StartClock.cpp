#include "records/StartClock.h"

#include "records/ProcessFacts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
    // The launcher's reading, if it is one: a whole number of nanoseconds no later than now and
    // no earlier than the process (its fork, which the launcher's exec follows). The kernel keeps
    // the fork in clock ticks, so the earliest allowed reading lies one tick before it.
    std::optional<BenchClock::time_point> launcherReading(const std::string& reading, BenchClock::time_point now,
                                                          BenchClock::time_point forked)
    {
        errno = 0;
        char* end = nullptr;
        const long long ns = std::strtoll(reading.c_str(), &end, 10);
        if (reading.empty() || *end != '\0' || errno != 0)
            return std::nullopt;
        const BenchClock::time_point at{std::chrono::nanoseconds(ns)};
        const auto tick = std::chrono::duration_cast<BenchClock::duration>(
            std::chrono::duration<double>(1.0 / double(sysconf(_SC_CLK_TCK))));
        if (at > now || at < forked - tick)
            return std::nullopt;
        return at;
    }
}

ProcessStart processStart()
{
    const BenchClock::time_point now = BenchClock::now();
    const auto age = std::chrono::duration_cast<BenchClock::duration>(
        std::chrono::duration<double, std::milli>(ProcessFacts::ageMs()));
    const BenchClock::time_point forked = now - age;
    const ProcessStart fromFork{forked, "fork, from /proc/self/stat in clock ticks (up to 10 ms long)"};
    const char* variable = std::getenv(execClockVariable);
    if (!variable)
        return fromFork;
    // Read once: a program this one starts is timed from an exec of its own or not at all.
    const std::string reading = variable;
    unsetenv(execClockVariable);
    if (const auto at = launcherReading(reading, now, forked))
        return {*at, "exec, read by kestrin_timed_exec"};
    // A value left over from another process, another boot or another clock.
    std::fprintf(stderr,
                 "Warning: %s='%s' is not a reading of the benchmark clock taken since this process started; "
                 "the start-up figures begin at the process's fork instead\n",
                 execClockVariable, reading.c_str());
    return {forked, fromFork.source + "; " + execClockVariable + " refused: not taken since this process started"};
}
