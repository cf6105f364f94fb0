// A program's command line as a table: each option's name, the name of its value, its line of the
// usage and what takes its value. One parser and one usage text serve every benchmark program, so
// an option two programs share reads, checks and explains itself the same way in both.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A request that cannot be run; what() names the option or path at fault.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A technique that this render system cannot draw, with the engine's reason; never measured.
class TechniqueRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CommandOption
{
    std::string name;
    // As the usage names it ("N", "FILE"); empty for a flag, which takes no value.
    std::string value;
    // The usage's text; a line break starts a line under the first.
    std::string help;
    // Throws UsageError for a value it cannot take; a flag's is given "".
    std::function<void(const std::string& value)> take;
};

using OptionTable = std::vector<CommandOption>;

// Hands every option's value to its taker in order; true when --help or -h is among them. Throws
// UsageError for an option not in the table or one without its value.
bool parseCommandLine(const std::vector<std::string>& arguments, const OptionTable& table);

// "usage: PROGRAM [--option VALUE] ...", then about (whole lines), then a line or more per option.
std::string usageText(const std::string& program, const std::string& about, const OptionTable& table);

// The whole number in text, least or more; throws UsageError naming option otherwise.
int wholeNumber(const std::string& option, const std::string& text, int least);
