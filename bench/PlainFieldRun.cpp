/*
 * Forks and execs the program beside this executable, collects its standard output through a pipe
 * until end of file, then waits for it and parses the text as JSON once the exit code is zero.
 * Reading must come before waiting, since a child blocked on a full pipe would never exit.
 */
#include "PlainFieldRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

nlohmann::ordered_json runPlainField(bool staticBatches)
{
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestrin_plain_field").string();
    std::vector<std::string> words{program};
    if (staticBatches)
        words.push_back("--static-batches");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // execv needs the closing null, and the pointers reach into words, which must not change from
    // here on.
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("cannot make a pipe for " + program);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start " + program);
    if (pid == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent kept its own write end open, read would never report end of file.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + " failed (" +
                                 (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                    : std::string("killed by a signal")) +
                                 "); its errors are above and in PlainField.log");
    try
    {
        return nlohmann::ordered_json::parse(text);
    }
    catch (const nlohmann::json::exception&)
    {
        throw std::runtime_error(program + " printed no figures: '" + text + "'");
    }
}
