/*
 * Runs the schema checker through a shell and turns its exit status into a test assertion, with
 * its output as the failure text.
 */
#include "SchemaCheck.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
    // Inside single quotes the shell expands nothing; an embedded quote closes, escapes and
    // reopens them: it's becomes 'it'\''s'.
    std::string quoted(const std::string& text)
    {
        std::string result = "'";
        for (char c : text)
            result += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return result + "'";
    }
}

::testing::AssertionResult matchesItsSchema(const std::filesystem::path& file)
{
    const std::string command =
        "/usr/bin/python3 " + quoted(KESTRIN_SCHEMA_CHECK) + " " + quoted(file.string()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return ::testing::AssertionFailure() << "cannot start " << command;
    std::string output;
    char buffer[4096];
    // Reading to the end before pclose keeps the script from blocking on a full pipe.
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, read);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << file << " does not match its schema:\n" << output;
}
