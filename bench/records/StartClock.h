// Where every run's start-up figures begin. The compare starts each program through
// kestrin_timed_exec, which reads the benchmark clock just before it replaces itself with the
// program and passes the reading down; every row's exec-to-first-frame then comes from one clock.
// A program started any other way falls back on the kernel's record of its fork, which is kept in
// 10 ms clock ticks and so reads up to one tick long.
#pragma once

#include "records/BenchClock.h"

#include <string>

// The variable kestrin_timed_exec sets: the benchmark clock at exec, in nanoseconds.
constexpr const char* execClockVariable = "KESTRIN_EXEC_CLOCK_NS";

struct ProcessStart
{
    BenchClock::time_point at;
    // "exec, read by kestrin_timed_exec" or "fork, from /proc/self/stat in clock ticks".
    std::string source;
};

// Call first thing in main. Takes the launcher's reading from the environment and clears it there;
// a reading taken before this process began (an inherited, stale one) is refused with a warning
// on standard error, and the fork stands in for it.
ProcessStart processStart();
