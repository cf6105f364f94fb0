// What every benchmark program's main does with its command line and its failures, so that they
// answer alike: --help prints the usage on standard output with code 0; a bad command line gets
// its message and the usage on standard error with code 2, a technique the render system cannot
// draw code 3, and any other failure its message with code 1. Nothing goes to a message box:
// nobody may be there to close it.
#pragma once

#include "run/MeasuredRun.h"

#include <functional>
#include <string>
#include <vector>

// The whole of main: takes the process's start first thing, then parse reads the arguments and
// returns true when they ask for the usage (usage(program) gives its text); run does the rest,
// its start-up split beginning where main did.
int runBenchProgram(int argc, char** argv, const std::function<std::string(const std::string& program)>& usage,
                    const std::function<bool(const std::vector<std::string>& arguments)>& parse,
                    const std::function<void(StartupSplit& startup)>& run);
