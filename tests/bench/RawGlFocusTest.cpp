// raw-gl on an X server without a window manager, where SDL hands its window the keyboard focus:
// however raw-gl ends, the focus goes back to what it found, or no window on the display, the
// error box among them, takes a key again.
#include "FaultSetup.h"
#include "ProgramRun.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    const std::chrono::seconds hangLimit(120);

    struct FocusCase
    {
        const char* name;
        std::vector<std::string> arguments;
        std::function<void(FaultSetup&)> prepare;
        // Sent once the window is up; 0: the run ends by itself.
        int signal;
        int exitCode;
    };

    void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

    class RawGlFocusTest : public testing::TestWithParam<FocusCase>
    {
    };

    using Connection = std::unique_ptr<Display, int (*)(Display*)>;

    Window focusOf(Display* display)
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    bool windowUp(ProgramRun& run)
    {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        while (run.running() && std::chrono::steady_clock::now() < deadline)
        {
            if (std::system("xdotool search --name 'Kestrin raw GL field' >/dev/null 2>&1") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TEST_P(RawGlFocusTest, GivesTheKeyboardFocusBackAsItFoundIt)
    {
        const FocusCase& c = GetParam();
        const Connection display(XOpenDisplay(nullptr), XCloseDisplay);
        ASSERT_TRUE(display) << "no X display";
        // As a bare X server starts: the focus follows the pointer.
        XSetInputFocus(display.get(), PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(display.get(), False);

        StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        FaultSetup setup(stage);
        if (c.prepare)
            c.prepare(setup);
        setup.options.arguments = c.arguments;
        ProgramRun run(std::string(KESTRIN_BENCH_DIR) + "/kestrin_raw_gl", stage.path(), setup.options);
        if (c.signal)
        {
            ASSERT_TRUE(windowUp(run)) << "no window within " << hangLimit.count() << " s; exit code "
                                       << run.waitForExit() << "\n"
                                       << run.standardError();
            run.sendSignal(c.signal);
        }
        const std::optional<int> exitCode = run.waitForExitWithin(hangLimit);
        ASSERT_TRUE(exitCode) << "still runs after " << hangLimit.count() << " s";
        EXPECT_EQ(*exitCode, c.exitCode) << run.standardError();
        // The server reverts the focus as it destroys the window, before it answers this request.
        EXPECT_EQ(focusOf(display.get()), Window(PointerRoot))
            << "the keyboard focus was left at " << focusOf(display.get()) << " (0: none)";
    }

    const std::vector<std::string> shortRun{"--side", "30", "--warmup", "0", "--frames", "2"};

    const FocusCase focusCases[] = {
        {"Finished", shortRun, {}, 0, 0},
        // The window is made before the shaders are read.
        {"FailedAfterItsWindow", shortRun,
         [](FaultSetup& s) {
             s.ownMedia();
             s.directory.removeFile("media/programs/HWBasicCube.frag");
         },
         0, 1},
        {"Terminated", {"--side", "30", "--warmup", "0", "--frames", "1000000"}, {}, SIGTERM, 128 + SIGTERM},
    };

    INSTANTIATE_TEST_SUITE_P(Cases, RawGlFocusTest, testing::ValuesIn(focusCases),
                             [](const testing::TestParamInfo<FocusCase>& info) { return info.param.name; });
}
