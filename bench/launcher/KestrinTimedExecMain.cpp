// Starts a benchmark program with the benchmark clock's reading at its exec in the environment
// (StartClock.h), so that the program's exec-to-first-frame is timed from the exec itself, the
// same way for every row of the compare.
//
//   kestrin_timed_exec PROGRAM [ARGUMENTS...]
#include "records/StartClock.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        BenchClock::now().time_since_epoch());
    setenv(execClockVariable, std::to_string(ns.count()).c_str(), 1);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 127;
}
