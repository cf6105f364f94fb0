/*
 * Reads arguments against an option table and lays out the usage text from the same table, so an
 * option added there is both accepted and explained. The parser stores no values: it walks the
 * arguments once and calls each option's take, whose exceptions go straight to the caller. Options
 * before a faulty one have by then been taken.
 */
#include "run/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

bool parseCommandLine(const std::vector<std::string>& arguments, const OptionTable& table)
{
    bool helpRequested = false;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& name = arguments[i];
        if (name == "--help" || name == "-h")
        {
            // Help does not end the walk: an unknown option after it still throws.
            helpRequested = true;
            continue;
        }
        const auto option =
            std::find_if(table.begin(), table.end(), [&](const CommandOption& o) { return o.name == name; });
        if (option == table.end())
            throw UsageError("unknown option '" + name + "'");
        if (option->value.empty())
        {
            option->take("");
            continue;
        }
        if (i + 1 == arguments.size())
            throw UsageError(name + " needs a value");
        // The next argument is the value whatever it looks like: "--json --help" names a file
        // "--help" and asks for no help. The increment keeps it from being read as an option.
        option->take(arguments[++i]);
    }
    return helpRequested;
}

namespace
{
    // The synopsis's lines end before this column.
    const size_t synopsisWidth = 100;
    // Where an option's help text begins.
    const size_t helpColumn = 21;

    std::string synopsis(const std::string& program, const OptionTable& table)
    {
        std::string text = "usage: " + program;
        // As wide as "usage: ", so that continued lines align with the program's name.
        const std::string indent(7, ' ');
        size_t lineStart = 0;
        auto add = [&](const std::string& item) {
            // The 1 is the joining space: on a line of 90 characters an item of 9 still fits, one
            // of 10 starts a new line.
            if (text.size() - lineStart + 1 + item.size() > synopsisWidth)
            {
                text += "\n" + indent;
                // The new line's first character, so its indent counts towards the width.
                lineStart = text.size() - indent.size();
            }
            else
                text += " ";
            text += item;
        };
        for (const CommandOption& option : table)
            add("[" + option.name + (option.value.empty() ? "" : " " + option.value) + "]");
        add("[--help]");
        return text + "\n";
    }
}

std::string usageText(const std::string& program, const std::string& about, const OptionTable& table)
{
    std::string text = synopsis(program, table) + about;
    for (const CommandOption& option : table)
    {
        // "  --side N" is 10 characters and gets 11 spaces; "  --screenshot FILE.png" is 23 and
        // overruns the column.
        const std::string head = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
        // A head too long for its column stands on a line of its own.
        const std::string lead = head.size() < helpColumn ? std::string(helpColumn - head.size(), ' ')
                                                           : "\n" + std::string(helpColumn, ' ');
        std::string help = option.help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(helpColumn, ' '));
        text += head + lead + help + "\n";
    }
    return text;
}

int wholeNumber(const std::string& option, const std::string& text, int least)
{
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // *end refuses trailing text such as "12x"; the upper bound makes the narrowing to int below
    // lossless.
    if (text.empty() || *end != '\0' || errno == ERANGE || value < least || value > std::numeric_limits<int>::max())
        throw UsageError(option + " needs a whole number of at least " + std::to_string(least) + ", not '" + text +
                         "'");
    return int(value);
}
