// A benchmark command (scripts/bench.sh, sweep.sh) stopped by a signal as a terminal or a
// supervisor sends one: to its process group or to the script alone, while a row runs or while the
// analysis writes the results; and what it leaves running afterwards. Every wait is bounded.
#pragma once

#include "ProgramRun.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace stopped_command
{
    // Far beyond what a short run of a command takes on two busy CPUs.
    const std::chrono::seconds limit{300};

    // Polls until the condition holds; false if the command ended first or the limit passed.
    inline bool pollWithin(ProgramRun& run, const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition())
        {
            if (!run.running() || std::chrono::steady_clock::now() >= deadline)
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The process group the command leads: a signal to it reaches the command, and whichever of
    // its children run in that group; one that starts each child in a group of its own ends them.
    inline pid_t groupOf(const ProgramRun& run)
    {
        return run.group();
    }

    // A process as /proc lists it: its state, parent and process group.
    struct ProcessEntry
    {
        pid_t pid;
        char state;
        pid_t parent;
        pid_t group;
    };

    inline std::vector<ProcessEntry> processTable()
    {
        std::vector<ProcessEntry> table;
        std::error_code gone;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc", gone))
        {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream statFile(entry.path() / "stat");
            const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
            const std::size_t name = stat.rfind(')');
            if (name == std::string::npos)
                continue;
            ProcessEntry process{pid_t(std::stol(pid)), 0, 0, 0};
            std::istringstream fields(stat.substr(name + 1));
            if (fields >> process.state >> process.parent >> process.group)
                table.push_back(process);
        }
        return table;
    }

    inline std::string commandLineOf(pid_t pid)
    {
        std::ifstream commandFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::string command((std::istreambuf_iterator<char>(commandFile)), std::istreambuf_iterator<char>());
        std::replace(command.begin(), command.end(), '\0', ' ');
        return command;
    }

    // The processes of the group that still run, each as "PID COMMAND". One that has ended stays
    // listed until its parent collects it, and once the command's shells are gone that parent is
    // the system's init, which may take its time: such a process (state Z or X) runs no more.
    inline std::string stillRunningIn(pid_t group)
    {
        std::string running;
        if (group <= 0)
            return running;
        for (const ProcessEntry& process : processTable())
            if (process.group == group && process.state != 'Z' && process.state != 'X')
                running += std::to_string(process.pid) + " " + commandLineOf(process.pid) + "\n";
        return running;
    }

    // The process groups of a command (which leads its own) and of every process it started,
    // collected while it runs: a command that starts each child in a group of its own may leave
    // processes behind in any of them.
    class GroupsSeen
    {
    public:
        explicit GroupsSeen(pid_t command) : command(command), groups{command} {}

        // Adds the groups of the command's descendants that run now; true when one runs.
        bool collect()
        {
            const std::vector<ProcessEntry> table = processTable();
            std::set<pid_t> family{command};
            for (bool grew = true; grew;)
            {
                grew = false;
                for (const ProcessEntry& process : table)
                    if (family.count(process.parent) && family.insert(process.pid).second)
                        grew = true;
            }
            bool found = false;
            for (const ProcessEntry& process : table)
                if (process.pid != command && family.count(process.pid))
                {
                    groups.insert(process.group);
                    found = true;
                }
            return found;
        }

        // Collects until a descendant runs; false if none did within the limit.
        bool collectUntilOneRuns()
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!collect())
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return true;
        }

        // What still runs in any of the groups, as stillRunningIn lists it.
        std::string stillRunning() const
        {
            std::string running;
            for (pid_t group : groups)
                running += stillRunningIn(group);
            return running;
        }

        // Ends whatever a failed test left in the groups.
        void end() const
        {
            for (pid_t group : groups)
                kill(-group, SIGKILL);
        }

    private:
        pid_t command;
        std::set<pid_t> groups;
    };

    // A signal to the command's process group and the code the command then ends with.
    struct GroupSignal
    {
        const char* name;
        int signal;
        int exitCode;
    };

    inline void PrintTo(const GroupSignal& sent, std::ostream* os)
    {
        *os << sent.name;
    }

    inline const auto everyStop = ::testing::Values(GroupSignal{"CtrlC", SIGINT, 130}, GroupSignal{"Term", SIGTERM, 143},
                                                    GroupSignal{"Hangup", SIGHUP, 129});

    inline std::string nameOf(const ::testing::TestParamInfo<GroupSignal>& info)
    {
        return info.param.name;
    }

    // A command on a terminal of its own (it leads the terminal's session), which the test can
    // close as a user closes a terminal window: the command and its group get SIGHUP, and what
    // they write there fails from then on.
    class TerminalRun
    {
    public:
        TerminalRun(const std::string& program, const std::string& workingDirectory,
                    const std::map<std::string, std::string>& environment)
        {
            std::map<std::string, std::string> merged;
            for (char** entry = environ; *entry; ++entry)
            {
                const std::string text = *entry;
                merged[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
            }
            for (const auto& [name, value] : environment)
                merged[name] = value;
            std::vector<std::string> texts;
            for (const auto& [name, value] : merged)
                texts.push_back(name + "=" + value);
            std::vector<char*> pointers;
            for (std::string& text : texts)
                pointers.push_back(text.data());
            pointers.push_back(nullptr);
            char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
            pid = forkpty(&terminal, nullptr, nullptr, nullptr);
            if (pid == 0)
            {
                if (chdir(workingDirectory.c_str()) == 0)
                    execve(program.c_str(), arguments, pointers.data());
                _exit(127);
            }
        }

        ~TerminalRun()
        {
            closeTerminal();
            if (pid <= 0)
                return;
            kill(-pid, SIGKILL);
            if (!exitCode)
                waitpid(pid, nullptr, 0);
        }

        pid_t group() const
        {
            return pid;
        }

        // Reads what the command writes until it has written text; false if it did not within
        // the limit or closed the terminal first.
        bool readUntil(const std::string& text)
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (written.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            {
                pollfd ready{terminal, POLLIN, 0};
                if (poll(&ready, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t got = read(terminal, buffer, sizeof buffer);
                if (got <= 0)
                    return false;
                written.append(buffer, size_t(got));
            }
            return written.find(text) != std::string::npos;
        }

        void closeTerminal()
        {
            if (terminal >= 0)
                close(terminal);
            terminal = -1;
        }

        // The exit code (128 + the signal's number where one ended it), or nothing within the limit.
        std::optional<int> waitForExit()
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!exitCode && std::chrono::steady_clock::now() < deadline)
            {
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return exitCode;
        }

        const std::string& output() const
        {
            return written;
        }

    private:
        pid_t pid = -1;
        int terminal = -1;
        std::string written;
        std::optional<int> exitCode;
    };

    // A stand-in for git, first on PATH, that holds the analysis where it first asks for the
    // build's commit (once every row has finished, before the results are written) until the test
    // lets it go, and at most a minute.
    class AnalysisHold
    {
    public:
        explicit AnalysisHold(const std::filesystem::path& folder) : folder(folder)
        {
            std::filesystem::create_directories(folder / "bin");
            const std::filesystem::path git = folder / "bin" / "git";
            std::ofstream(git) << "#!/bin/sh\n"
                                  "if mkdir '" << (folder / "held").string() << "' 2>/dev/null; then\n"
                                  "    i=0\n"
                                  "    while [ ! -e '" << (folder / "go").string() << "' ] && [ $i -lt 600 ]; do\n"
                                  "        sleep 0.1\n"
                                  "        i=$((i + 1))\n"
                                  "    done\n"
                                  "fi\n"
                                  "exec /usr/bin/git \"$@\"\n";
            std::filesystem::permissions(git, std::filesystem::perms::owner_all);
        }

        std::string path() const
        {
            const char* system = std::getenv("PATH");
            return (folder / "bin").string() + ":" + (system ? system : "/usr/bin:/bin");
        }

        bool waitUntilHeld(ProgramRun& run) const
        {
            return pollWithin(run, [&] { return std::filesystem::exists(folder / "held"); });
        }

        void release() const
        {
            std::ofstream(folder / "go") << "go\n";
        }

    private:
        std::filesystem::path folder;
    };

    // Once the command's analysis is held, the signal to its group; then the analysis let go on.
    // The command's exit code, or nothing (with a failure saying what did not come in time).
    inline std::optional<int> signalWhileHeld(ProgramRun& run, const AnalysisHold& hold, int signal)
    {
        if (!hold.waitUntilHeld(run))
        {
            ADD_FAILURE() << "the analysis did not start within the limit\n" << run.standardOutput()
                          << run.standardError();
            return std::nullopt;
        }
        kill(-groupOf(run), signal);
        hold.release();
        const std::optional<int> exitCode = run.waitForExitWithin(limit);
        if (!exitCode)
            ADD_FAILURE() << "the command did not end within the limit after the signal";
        return exitCode;
    }

    // How a command ended after a signal: its exit code (none if it did not end within the limit)
    // and what still ran, afterwards, in the groups of the programs it had started.
    struct Ending
    {
        std::optional<int> exitCode;
        std::string leftRunning;
    };

    // SIGHUP once the command's second round has started a program: to its group, as a closed
    // terminal sends it, or to the command alone, as a supervisor does. Every group seen is ended
    // afterwards, whatever the test then finds.
    inline Ending hangUpInTheSecondRound(ProgramRun& run, bool toGroup)
    {
        GroupsSeen groups(groupOf(run));
        // The output first: a program seen after it is the second round's.
        if (!pollWithin(run, [&] { return run.standardOutput().find("round 2/2") != std::string::npos && groups.collect(); }))
        {
            ADD_FAILURE() << "nothing of the second round started within the limit\n" << run.standardOutput()
                          << run.standardError();
            groups.end();
            return {};
        }
        if (toGroup)
            kill(-groupOf(run), SIGHUP);
        else
            run.sendSignal(SIGHUP);
        Ending ending{run.waitForExitWithin(limit), ""};
        ending.leftRunning = groups.stillRunning();
        groups.end();
        return ending;
    }
}
