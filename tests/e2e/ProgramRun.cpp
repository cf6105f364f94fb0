/*
 * Forks a program into a process group of its own, prepares the child according to the options and
 * then replaces it with the executable, while the parent polls for its end. Exit status, capture
 * directory and process id are shared by the methods: running() collects the status without
 * blocking, and the waits and end() build on it. A wait that outlasts the patience records a test
 * failure and kills the group. Output is read back from files on each query, so a query sees what
 * has been written so far.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    std::string readWhole(const fs::path& path)
    {
        // A file that cannot be opened yields an empty string, so a log not yet created reads as
        // one without the text.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void pollInterval() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    // The pointers refer into words, which must stay alive and unchanged until the exec call; the
    // closing null ends the list for exec.
    std::vector<char*> argumentVector(std::vector<std::string>& words)
    {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        return argv;
    }

    void becomeNobody()
    {
        const passwd* nobody = getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(126);
    }

    void applyEnvironment(const RunOptions& options)
    {
        // Unsetting comes first, so a name present in both lists ends up set.
        for (const std::string& name : options.unsetEnvironment)
            unsetenv(name.c_str());
        for (const auto& [name, value] : options.setEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
    }

    void hideDevices()
    {
        // Private propagation keeps the tmpfs over /dev inside the new namespace; with shared
        // mounts it would also cover the host's /dev.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
            _exit(126);
    }

    void applyLimit(int resource, std::optional<unsigned long long> bytes)
    {
        // Soft and hard limit are equal, so an unprivileged program cannot raise its own. An empty
        // value changes nothing, whereas 0 is a real limit.
        const rlimit limit{bytes.value_or(0), bytes.value_or(0)};
        if (bytes && setrlimit(resource, &limit) != 0)
            _exit(126);
    }

    void redirectStandardStreams(const RunOptions& options, const std::string& out,
                                 const std::string& err)
    {
        if (options.closeStandardStreams)
        {
            // No capture file is created on this path, so standardOutput() and standardError()
            // return empty text.
            close(0);
            close(1);
            close(2);
            return;
        }
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
            _exit(127);
        // Descriptors 1 and 2 now hold the files; the originals would otherwise stay open in the
        // program across exec.
        close(outFd);
        close(errFd);
    }
}

ProgramRun::ProgramRun(const std::string& program, const std::string& directory,
                       const RunOptions& options)
    : executable(program), workingDirectory(directory), patience(options.patience)
{
    // The captures live outside the working directory: the program's directory holds only what
    // the program itself reads and writes.
    std::string pattern = (fs::temp_directory_path() / "kestrin-run-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the actual directory name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a capture directory");
    captureDirectory = pattern;
    const std::string out = captureDirectory + "/stdout.txt";
    const std::string err = captureDirectory + "/stderr.txt";

    std::vector<std::string> words{executable};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv = argumentVector(words);
    pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        // A group of its own, so that the message box's helper process ends with it.
        setpgid(0, 0);
        // Comes before execv, so a relative executable path is resolved against the working
        // directory. Setup failures leave through _exit, which skips the test process's exit
        // handlers and buffered output in the child.
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        // Must precede becomeNobody(): mkdtemp makes the directory accessible to its owner only,
        // so "nobody" could not create the captures.
        redirectStandardStreams(options, out, err);
        if (options.asOrdinaryUser && geteuid() == 0)
            becomeNobody();
        applyEnvironment(options);
        if (options.withoutDevices)
            hideDevices();
        // Counts for the capture files too, since the program's output goes to regular files.
        applyLimit(RLIMIT_FSIZE, options.fileSizeLimit);
        // Zero means no limit here, but passed on it would become an actual limit of 0 bytes.
        if (options.addressSpaceLimit)
            applyLimit(RLIMIT_AS, options.addressSpaceLimit);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and a kill(-pid)
    // right after construction finds it. The call may fail harmlessly once the child has set it
    // and run exec.
    setpgid(pid, pid);
}

ProgramRun::~ProgramRun()
{
    // The program must be gone before its captures are removed; the error code keeps a failed
    // removal from throwing out of the destructor.
    end();
    std::error_code ignored;
    fs::remove_all(captureDirectory, ignored);
}

void ProgramRun::noteStatus(int status)
{
    exited = true;
    // A program killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ProgramRun::running()
{
    // The status can be collected only once, and afterwards the system may reuse the pid, so
    // waitpid is not called again.
    if (exited)
        return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
        noteStatus(status);
    return !exited;
}

bool ProgramRun::pollUntil(const std::string& awaited, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition())
    {
        // The program may have met the condition between the last check and its end, for instance
        // with a final log line, so it is checked once more.
        if (!running())
            return condition();
        if (std::chrono::steady_clock::now() >= deadline)
        {
            giveUp(awaited);
            return condition();
        }
        pollInterval();
    }
    return true;
}

// Ends the program, so that the waits after this one end at once instead of running out too.
void ProgramRun::giveUp(const std::string& awaited)
{
    ADD_FAILURE() << "gave up waiting for " << awaited << " after " << patience.count() << " s: "
                  << fs::path(executable).filename().string() << " still ran and was killed";
    end();
}

void ProgramRun::end()
{
    // running() also collects a program that has just ended, so the signal is sent only while the
    // pid still belongs to this child.
    if (!running())
        return;
    kill(-pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        noteStatus(status);
}

bool ProgramRun::waitForLog(const std::string& text)
{
    return pollUntil("\"" + text + "\" in the engine's log", [&] { return hasLogged(text); });
}

bool ProgramRun::hasLogged(const std::string& text) const
{
    return engineLog().find(text) != std::string::npos ||
           standardOutput().find(text) != std::string::npos;
}

pid_t ProgramRun::group() const
{
    return pid;
}

std::vector<pid_t> ProgramRun::children() const
{
    std::vector<pid_t> found;
    // The kernel lists the main thread's direct children here; if the process is gone, the file
    // does not open and the result is empty.
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; list >> child;)
        found.push_back(child);
    return found;
}

int ProgramRun::waitForExit()
{
    pollUntil("the program to end", [&] { return !running(); });
    return exitCode;
}

std::optional<int> ProgramRun::waitForExitWithin(std::chrono::seconds limit)
{
    // Unlike pollUntil(), running out of time neither fails the test nor kills the program; the
    // caller decides.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        pollInterval();
    }
    return exitCode;
}

void ProgramRun::interrupt()
{
    kill(-pid, SIGINT);
}

void ProgramRun::sendSignal(int signal) const
{
    kill(pid, signal);
}

std::string ProgramRun::standardOutput() const
{
    return readWhole(captureDirectory + "/stdout.txt");
}

std::string ProgramRun::standardError() const
{
    return readWhole(captureDirectory + "/stderr.txt");
}

std::string ProgramRun::engineLog() const
{
    return readWhole(workingDirectory + "/Ogre.log");
}

bool runTool(const std::string& program, const std::initializer_list<std::string>& arguments)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments);
    std::vector<char*> argv = argumentVector(words);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        // Searches PATH for a bare name, unlike the constructor's execv. A tool that cannot be
        // started exits with 127, so runTool returns false.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // A tool that hangs, on an X server that stopped answering, fails the test instead of holding it.
    const std::chrono::seconds patience(60);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    pid_t ended = 0;
    // Zero means still running; an error gives -1, which ends the loop and fails the comparison
    // with child below.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ADD_FAILURE() << "gave up waiting for " << program << " after " << patience.count()
                          << " s: it still ran and was killed";
            kill(child, SIGKILL);
            // Collects the killed tool so that it does not remain as a zombie.
            waitpid(child, &status, 0);
            return false;
        }
        pollInterval();
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
