// Compares the four build variants on this machine, interleaved so that drift between runs falls
// on all of them alike:
//   - start-up of the real executables, from fork to the first frame on screen, seen from
//     outside through the X server;
//   - the in-process breakdown and the steady frame time, from kestrin_frame_bench_<variant>.
// Every process runs in a fresh copy of the stage directory. Needs DISPLAY (one X server of its
// own: every variant grabs keyboard and mouse).
//
//   kestrin_bench STAGE_DIR BENCH_DIR ROUNDS FRAMES WARMUP
#include "StagedDirectory.h"
#include "X11Events.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
    // Each name is the suffix of two programs: kestrin_ in the stage directory and
    // kestrin_frame_bench_ in the bench directory. The loop in main counts on there being four.
    const char* const variants[] = {"v1_dynamic", "v1_static", "v2_dynamic", "v2_static"};
    // Compared exactly by findWindow(). Were the application's title to change, no window would be
    // found and each run would wait out its deadline.
    const char* const windowTitle = "OGRE Render Window";
    // The scene's background, 0.241 grey, as the 8-bit visual stores it. Nothing else on screen
    // has this colour before the first frame is presented: the framework clears to black until
    // the scene sets it, and the X server's root is black and white.
    const int backgroundLevel = int(0.241f * 255.0f);

    double msBetween(Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }

    // Starts program in directory; its standard output goes to outFd (or nowhere), its errors
    // nowhere: the engine log is long and the figures come separately.
    pid_t launch(const fs::path& program, const std::vector<std::string>& args, const fs::path& directory,
                 int outFd)
    {
        // The first entry is the program's own path, as a started program expects of argv[0].
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0)
        {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(outFd >= 0 ? outFd : devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
            // Comes before execv, so a relative program path would be looked up in the new
            // directory; main makes both directories absolute for this reason.
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            // The pointers lead into argv's strings, which stay alive until execv replaces the
            // process. The list has to end with a null pointer.
            std::vector<char*> raw;
            for (std::string& arg : argv)
                raw.push_back(arg.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            // Reached only if execv fails. _exit skips the exit handlers and stream buffers the
            // child inherited by the fork, and the code makes reap() report a failed run.
            _exit(127);
        }
        return pid;
    }

    // Waits for pid to end; after the grace period it is killed.
    int reap(pid_t pid, std::chrono::seconds grace)
    {
        // Polls rather than blocks, so a program that hangs costs no more than the grace period.
        // The result is the exit code, or -1 for a program that was killed here or ended by a
        // signal.
        const Clock::time_point deadline = Clock::now() + grace;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (Clock::now() > deadline)
            {
                kill(pid, SIGKILL);
                // Collects the killed child, which would otherwise stay behind as a zombie.
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The window can vanish between finding it and asking about it. Xlib's default handler would
    // end the benchmark on such an error; with this one the call returns a failure value, which
    // the callers test.
    int ignoreXErrors(Display*, XErrorEvent*)
    {
        return 0;
    }

    // Holds the one connection through which the benchmark watches a started program's window from
    // outside. Pass it by reference, since the destructor closes the connection.
    class XServer
    {
    public:
        XServer() : display(XOpenDisplay(nullptr))
        {
            if (!display)
                throw std::runtime_error("cannot open the X display; run under Xvfb");
            XSetErrorHandler(ignoreXErrors);
        }
        ~XServer() { XCloseDisplay(display); }

        Window findWindow() const
        {
            // Looks only at direct children of the root window, so it needs a server without a
            // window manager that wraps windows in frames. Returns 0, which is no valid window,
            // when the query fails or no title matches.
            Window rootWindow, parent, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (!XQueryTree(display, DefaultRootWindow(display), &rootWindow, &parent, &children, &count))
                return 0;
            for (unsigned int i = 0; i < count && !found; ++i)
            {
                char* name = nullptr;
                if (XFetchName(display, children[i], &name) && name)
                {
                    if (std::strcmp(name, windowTitle) == 0)
                        found = children[i];
                    // Xlib allocates the name, and the list of children below, and leaves freeing
                    // them to the caller.
                    XFree(name);
                }
            }
            if (children)
                XFree(children);
            return found;
        }

        // True once a presented frame shows: a background pixel in the top, middle or bottom row.
        bool showsFrame(Window window) const
        {
            // A window that is not mapped yet has no contents to read, so the answer is just "not
            // yet" and the caller polls again.
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
                return false;
            // Three rows one pixel high keep each poll cheap; at a height of 600 they are 1, 300
            // and 598. One match in one row is enough, so cubes may cover the rest.
            for (int row : {1, attributes.height / 2, attributes.height - 2})
            {
                XImage* image = XGetImage(display, window, 0, row, unsigned(attributes.width), 1,
                                          AllPlanes, ZPixmap);
                if (!image)
                    return false;
                bool background = false;
                for (int x = 0; x < attributes.width && !background; ++x)
                {
                    const unsigned long pixel = XGetPixel(image, x, 0);
                    // The shifts assume a visual with red in bits 16 to 23, green in 8 to 15 and
                    // blue in 0 to 7. The level is int(61.455) = 61, so pixel 0x3D3D3D gives 61
                    // three times and matches; 60 to 62 pass for each channel, which allows for
                    // rounding.
                    const int r = int((pixel & image->red_mask) >> 16);
                    const int g = int((pixel & image->green_mask) >> 8);
                    const int b = int(pixel & image->blue_mask);
                    background = std::abs(r - backgroundLevel) <= 1 && std::abs(g - backgroundLevel) <= 1 &&
                                 std::abs(b - backgroundLevel) <= 1;
                }
                XDestroyImage(image);
                if (background)
                    return true;
            }
            return false;
        }

        bool windowGone() const { return findWindow() == 0; }

    private:
        Display* display;
    };

    // Runs of a real executable that did not end by itself with code 0 once its window was closed.
    int unclean = 0;

    // Fork of the real executable to its first frame on screen, in milliseconds.
    std::optional<double> timeToFirstFrame(const XServer& screen, const fs::path& stage, const char* variant)
    {
        // Made before the clock is read, so copying the directory does not count as start-up.
        const StagedDirectory copy(stage.string(), false);
        const Clock::time_point start = Clock::now();
        const pid_t pid = launch(stage / ("kestrin_" + std::string(variant)), {}, copy.path(), -1);
        std::optional<double> elapsed;
        Window window = 0;
        // Past this deadline elapsed stays empty and main counts a failed run, but the program is
        // still closed and reaped below.
        const Clock::time_point deadline = start + std::chrono::seconds(120);
        while (Clock::now() < deadline)
        {
            int status;
            // This waitpid has already collected the child, so the early return must bypass
            // reap().
            if (waitpid(pid, &status, WNOHANG) == pid)
                return std::nullopt; // ended before showing anything
            if (!window)
                window = screen.findWindow();
            if (window && screen.showsFrame(window))
            {
                // Late by as much as one poll: the sleep of 500 microseconds plus the time the X
                // queries take.
                elapsed = msBetween(start, Clock::now());
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Without a window there is nothing to ask, and a program that does not end by itself is
        // killed by reap() after 20 seconds.
        if (window)
            X11Events::requestClose(window);
        // A bad exit does not spoil the time already taken: elapsed is still returned, and unclean
        // is reported apart without affecting the benchmark's exit code.
        if (reap(pid, std::chrono::seconds(20)) != 0)
            ++unclean;
        // The next run must not find this window.
        while (!screen.windowGone())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return elapsed;
    }

    using Figures = std::map<std::string, double>;

    // Runs the in-process bench once and returns its figures by name, or nothing if it ended with
    // a code other than 0 or printed no line of figures.
    std::optional<Figures> runFrameBench(const fs::path& benchDir, const fs::path& stage, const char* variant,
                                         int frames, int warmup)
    {
        const StagedDirectory copy(stage.string(), false);
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        const Clock::time_point start = Clock::now();
        const pid_t pid = launch(benchDir / ("kestrin_frame_bench_" + std::string(variant)),
                                 {std::to_string(frames), std::to_string(warmup)}, copy.path(), out[1]);
        // The parent has to give up its own write end, or read() would never see the end of the
        // output once the child is gone.
        close(out[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        close(out[0]);
        // Reaped only after the output is read to its end: a child that fills the pipe would block
        // for good if it were waited for first.
        if (reap(pid, std::chrono::seconds(30)) != 0)
            return std::nullopt;

        // Other output may come before the figures, so their line is found by its first field.
        const size_t line = text.find("entered_ns=");
        if (line == std::string::npos)
            return std::nullopt;
        Figures figures;
        // Takes the text up to the end of that line; with no newline after it, substr runs to the
        // end of the text.
        std::istringstream fields(text.substr(line, text.find('\n', line) - line));
        for (std::string field; fields >> field;)
        {
            const size_t equals = field.find('=');
            // A field such as fps=250.5 becomes the entry fps with 250.5. A value that is no
            // number makes std::stod throw, which ends the whole benchmark through main's handler.
            figures[field.substr(0, equals)] = std::stod(field.substr(equals + 1));
        }
        const double enteredNs = figures["entered_ns"];
        // Comparable only because steady_clock counts from the same origin in all processes on
        // Linux, so entered_ns has to come from that clock too. Entered at 5,012,000,000 and
        // started at 5,000,000,000 gives 12 ms.
        const double startNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          start.time_since_epoch())
                                          .count());
        figures["exec_to_main_ms"] = (enteredNs - startNs) / 1e6;
        return figures;
    }

    struct Summary
    {
        double median, low, high;
    };

    // Needs at least one value, which cell() checks first. Sorts its own copy, so the samples keep
    // their order. For 10, 12, 14 and 20 the median is (12 + 14) / 2 = 13.
    Summary summarise(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return {median, values.front(), values.back()};
    }

    std::string cell(const std::vector<double>& values, int precision = 1)
    {
        if (values.empty())
            return "n/a";
        const Summary s = summarise(values);
        char text[96];
        // The values 10, 11 and 12 at precision 1 give "11.0 [10.0-12.0] 18%", since 2 / 11 is
        // 0.18. A median of 0 prints a spread of 0% instead of dividing by it.
        std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f] %.0f%%", precision, s.median, precision, s.low,
                      precision, s.high, s.median > 0 ? 100.0 * (s.high - s.low) / s.median : 0.0);
        return text;
    }
}

// Returns 2 for a wrong number of arguments, 1 if a run failed or an exception got here, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: %s STAGE_DIR BENCH_DIR ROUNDS FRAMES WARMUP\n", argv[0]);
        return 2;
    }
    const fs::path stage = fs::absolute(argv[1]);
    const fs::path benchDir = fs::absolute(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const int frames = std::atoi(argv[4]);
    const int warmup = std::atoi(argv[5]);

    try
    {
        XServer screen;
        // Variant, then figure name, then one value for each run that succeeded. Looking up a
        // figure that was never stored creates an empty list, which cell() prints as n/a.
        std::map<std::string, std::map<std::string, std::vector<double>>> samples;
        int failures = 0;
        for (int round = 0; round < rounds; ++round)
        {
            // Each round starts with another variant, so none always runs first or last.
            for (int i = 0; i < 4; ++i)
            {
                // Round 1, for example, runs v1_static, v2_dynamic, v2_static and then v1_dynamic.
                const char* variant = variants[(round + i) % 4];
                if (const auto ms = timeToFirstFrame(screen, stage, variant))
                    samples[variant]["first_frame_on_screen_ms"].push_back(*ms);
                else
                    ++failures;
                if (const auto figures = runFrameBench(benchDir, stage, variant, frames, warmup))
                {
                    for (const auto& [name, value] : *figures)
                        samples[variant][name].push_back(value);
                    // The rate of the run's median frame: 4 ms makes 250 FPS. at() throws if the
                    // bench did not print that figure.
                    samples[variant]["fps"].push_back(1000.0 / figures->at("frame_ms_median"));
                }
                else
                    ++failures;
                std::fprintf(stderr, "round %d/%d: %s done\n", round + 1, rounds, variant);
            }
        }

        std::printf("\n%d rounds, variants interleaved; %d timed frames per run after %d warm-up frames.\n",
                    rounds, frames, warmup);
        std::printf("Cell: median [min-max] spread over the rounds, spread = (max-min)/median. \"exe\" is the "
                    "real executable seen from outside;\nthe other columns come from inside a bench process; a "
                    "run's frame time is its median frame.\n\n");
        // The keys must match the names the bench prints or those stored above; other figures are
        // gathered but not shown.
        const struct
        {
            const char* key;
            const char* heading;
            int precision;
        } columns[] = {
            {"first_frame_on_screen_ms", "exe: fork to frame shown (ms)", 0},
            {"exec_to_main_ms", "fork to main (ms)", 1},
            {"startup_ms", "startUp (ms)", 0},
            {"first_frame_ms", "1st frame (ms)", 0},
            {"frame_ms_median", "frame time (ms)", 2},
            {"fps", "FPS", 1},
        };
        std::vector<std::vector<std::string>> table{{"variant"}};
        for (const auto& column : columns)
            table[0].push_back(column.heading);
        for (const char* variant : variants)
        {
            table.push_back({variant});
            for (const auto& column : columns)
                table.back().push_back(cell(samples[variant][column.key], column.precision));
        }
        // Each column gets the width of its longest cell, heading included, so the whole table
        // must be filled before this.
        std::vector<size_t> widths(table[0].size(), 0);
        for (const auto& row : table)
            for (size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        for (size_t r = 0; r < table.size(); ++r)
        {
            // The last column gets width 0, which keeps trailing blanks off the lines.
            for (size_t c = 0; c < table[r].size(); ++c)
                std::printf("%s%-*s", c ? " | " : "", c + 1 < widths.size() ? int(widths[c]) : 0,
                            table[r][c].c_str());
            std::printf("\n");
            if (r == 0)
            {
                for (size_t c = 0; c < widths.size(); ++c)
                    std::printf("%s%s", c ? "-|-" : "", std::string(widths[c], '-').c_str());
                std::printf("\n");
            }
        }
        if (failures)
            std::printf("\n%d runs failed and are left out.\n", failures);
        if (unclean)
            std::printf("\n%d runs of the real executables did not exit with 0 after their window was "
                        "closed.\n", unclean);
        return failures ? 1 : 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
