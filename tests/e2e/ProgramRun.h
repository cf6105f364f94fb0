// One run of a staged executable: started in a working directory of the test's choosing, with its
// output captured to files, and waited for by polling rather than by timing. Every wait has a
// bound: when it runs out, the test fails naming what it waited for and the program is ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// How a program is started, beyond its working directory.
struct RunOptions
{
    std::vector<std::string> arguments;
    // A root test runs the program as "nobody", so that file permissions apply to it as they would
    // for a user.
    bool asOrdinaryUser = false;
    std::map<std::string, std::string> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    // RLIMIT_FSIZE in bytes, as ulimit -f sets it, 0 included: SIGXFSZ keeps its default action.
    // Empty: none.
    std::optional<unsigned long long> fileSizeLimit;
    // RLIMIT_AS in bytes, as ulimit -v sets it. 0: none.
    unsigned long long addressSpaceLimit = 0;
    // Starts the program with descriptors 0, 1 and 2 closed: nothing is captured.
    bool closeStandardStreams = false;
    // Starts the program in a mount namespace of its own whose /dev is an empty tmpfs, so that
    // /dev/null cannot be opened. Only root can; ProgramRun fails the start otherwise.
    bool withoutDevices = false;
    // The longest any one wait on the program may last: far beyond what a loaded 2-CPU machine
    // needs, and short of the test's own time limit, so that a hang fails saying what it held up.
    std::chrono::seconds patience{240};
};

class ProgramRun
{
public:
    ProgramRun(const std::string& executable, const std::string& workingDirectory,
               const RunOptions& options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool running();
    // Polls until the condition holds; false if the program ended first and it still does not,
    // or if the patience ran out first: the test then fails naming what was awaited, and the
    // program is ended.
    bool pollUntil(const std::string& awaited, const std::function<bool()>& condition);
    // Polls until the engine's log, or its echo on standard output where the log goes elsewhere,
    // holds text.
    bool waitForLog(const std::string& text);
    bool hasLogged(const std::string& text) const;
    // The exit code, or 128 + the signal number if a signal ended it: 137 when the patience ran
    // out and the program was killed.
    int waitForExit();
    // The same, if the program ends within limit; nothing if it still runs then (a hang).
    std::optional<int> waitForExitWithin(std::chrono::seconds limit);
    // The processes the program started that still run.
    std::vector<pid_t> children() const;
    // The process group the program leads: it is started in one of its own.
    pid_t group() const;
    // SIGINT to the program's process group, as Ctrl-C at a terminal sends it.
    void interrupt();
    // Sends the signal to the program alone, not to its process group.
    void sendSignal(int signal) const;
    // SIGKILL to the program's process group, waited for: a run the test gives up on.
    void end();

    std::string standardOutput() const;
    std::string standardError() const;
    std::string engineLog() const;

private:
    std::string executable;
    std::string workingDirectory;
    std::chrono::seconds patience;
    std::string captureDirectory;
    pid_t pid = -1;
    bool exited = false;
    int exitCode = -1;

    void noteStatus(int status);
    void giveUp(const std::string& awaited);
};

// Runs a helper program (xdotool, close-window) to completion; true if it exited with 0. One that
// is still running after a minute fails the test and is killed.
bool runTool(const std::string& program, const std::initializer_list<std::string>& arguments);
