// Where a benchmark program writes its record and its screenshot. Both are checked before the run,
// so that a request that cannot be met costs nothing, and written whole after it: the name holds
// what it held before or every new byte, and nothing is left beside it.
#pragma once

#include <stdexcept>
#include <string>

// An output that cannot be written there; what() names the option and the file.
class OutputRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The value given to an output option (--json, --screenshot); throws OutputRefused naming the option
// if it is empty, which would otherwise read as the output not asked for.
std::string outputPath(const std::string& option, const std::string& value);

// Either path may be empty (not asked for). Each must name a regular file, or nothing in a folder
// this process may write, or a link to either kind; and the two must not name the same file. A
// pipe or a device would block or swallow the output, a link to nothing would leave a file where
// it leads, and two outputs in one file would leave one of them.
void checkOutputFiles(const std::string& jsonPath, const std::string& screenshotPath);

// Writes bytes whole to path, replacing a regular file there (through a link, to where it leads).
// Throws std::runtime_error naming what (e.g. "the record") and the file.
void publishOutput(const std::string& what, const std::string& path, const std::string& bytes);
