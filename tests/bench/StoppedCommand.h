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

    // The process group the command leads, as a terminal's Ctrl-C reaches it.
    inline pid_t groupOf(const ProgramRun& run)
    {
        return run.processGroup();
    }

    // The command's own group and those of the processes it has started so far: a command may
    // start each child in a group of its own. Called while the command runs, since a child's
    // parent is the command only until the command ends.
    inline void collectGroups(const ProgramRun& run, std::set<pid_t>& groups)
    {
        groups.insert(groupOf(run));
        for (pid_t child : run.children())
            if (const pid_t group = getpgid(child); group > 0)
                groups.insert(group);
    }

    // The exit code, collecting the groups of the command's children until it ends; nothing if it
    // still runs after the limit.
    inline std::optional<int> waitCollectingGroups(ProgramRun& run, std::set<pid_t>& groups)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (run.running() && std::chrono::steady_clock::now() < deadline)
        {
            collectGroups(run, groups);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return run.waitForExitWithin(std::chrono::seconds(0));
    }

    // The processes of the group that still run, each as "PID COMMAND". One that has ended stays
    // listed until its parent collects it, and once the command's shells are gone that parent is
    // the system's init, which may take its time: such a process (state Z or X) runs no more.
    inline std::string stillRunningIn(const std::set<pid_t>& groups)
    {
        std::string running;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc"))
        {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream statFile(entry.path() / "stat");
            const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
            const std::size_t name = stat.rfind(')');
            if (name == std::string::npos)
                continue;
            char state = 0;
            long parent = 0, processGroup = 0;
            std::istringstream fields(stat.substr(name + 1));
            if (!(fields >> state >> parent >> processGroup) || !groups.count(pid_t(processGroup)) || state == 'Z' ||
                state == 'X')
                continue;
            std::ifstream commandFile(entry.path() / "cmdline");
            std::string command((std::istreambuf_iterator<char>(commandFile)), std::istreambuf_iterator<char>());
            std::replace(command.begin(), command.end(), '\0', ' ');
            running += pid + " " + command + "\n";
        }
        return running;
    }

    inline std::string stillRunningIn(pid_t group)
    {
        return group > 0 ? stillRunningIn(std::set<pid_t>{group}) : std::string();
    }

    // SIGKILL to every group, for what a test found left running.
    inline void endGroups(const std::set<pid_t>& groups)
    {
        for (pid_t group : groups)
            kill(-group, SIGKILL);
    }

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
}
