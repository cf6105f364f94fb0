// What every benchmark program's main does with its command line and its failures, so that they
// answer alike: --help prints the usage on standard output with code 0; a bad command line gets
// its message and the usage on standard error with code 2, a technique the render system cannot
// draw code 3, and any other failure its message with code 1. Nothing goes to a message box:
// nobody may be there to close it.
#pragma once

#include <functional>
#include <string>

// parse reads the command line and returns true when it asks for the usage; run does the rest.
int runBenchProgram(const char* program, const std::string& usage, const std::function<bool()>& parse,
                    const std::function<void()>& run);
