// The one clock every in-process figure of the benchmark is read from.
#pragma once

#include <chrono>

using BenchClock = std::chrono::steady_clock;

inline double msBetween(BenchClock::time_point from, BenchClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}
