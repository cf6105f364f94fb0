// The staged executables as a user runs them: started in a working directory of their own on the
// test's display, driven with real key presses and mouse clicks, and judged by their exit code,
// their output, their log, their screenshots and the windows they show.
#include "EndToEnd.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
    const std::string dialogTitle = "Rendering Settings";

    // The viewport's 0.241 grey.
    const int backgroundLevel = 61;

    // The two overlay panels of media/overlays/DebugOverlay.overlay in a 1280x720 window: their
    // pixel metrics are measured up from the bottom edge.
    const Rect statsPanel{8, 720 - 192, 320, 150};
    const Rect debugBar{8, 720 - 36, 1264, 28};
    // Everything above the panels; from the start camera the field fills part of it.
    const Rect sceneArea{0, 0, 1280, 720 - 200};

    struct Census
    {
        double background = 0;  // share of pixels of the background grey
        double brighter = 0;    // share clearly brighter than the background
        double darker = 0;      // share clearly darker than the background
        std::size_t brightPixels = 0;
        std::size_t colours = 0;  // distinct colours
    };

    Census census(const RgbImage& image, const Rect& area)
    {
        Census result;
        std::vector<bool> seen(1 << 24);
        std::size_t total = 0, background = 0, brighter = 0, darker = 0;
        for (int y = area.top; y < area.top + area.height; ++y)
            for (int x = area.left; x < area.left + area.width; ++x)
            {
                const Rgb p = image.at(x, y);
                ++total;
                if (std::abs(p.r - backgroundLevel) <= 4 && std::abs(p.g - backgroundLevel) <= 4 &&
                    std::abs(p.b - backgroundLevel) <= 4)
                    ++background;
                if (p.luma() > backgroundLevel + 40)
                    ++brighter;
                if (p.luma() < backgroundLevel - 30)
                    ++darker;
                if (p.luma() >= 160)
                    ++result.brightPixels;
                const std::size_t colour = (std::size_t(p.r) << 16) | (p.g << 8) | p.b;
                if (!seen[colour])
                {
                    seen[colour] = true;
                    ++result.colours;
                }
            }
        result.background = double(background) / total;
        result.brighter = double(brighter) / total;
        result.darker = double(darker) / total;
        return result;
    }

    // The dark panel covers the statistics area and its text stands out bright.
    bool overlayShown(const RgbImage& image)
    {
        const Census stats = census(image, statsPanel);
        const Census bar = census(image, debugBar);
        return stats.background < 0.05 && stats.brightPixels > 200 && bar.background < 0.05;
    }

    // The field does not reach the bottom of the window from the start camera, so without the
    // overlay both panel areas show the background.
    bool overlayHidden(const RgbImage& image)
    {
        return census(image, statsPanel).background > 0.95 &&
               census(image, debugBar).background > 0.95;
    }

    // "Added resource location" lines that the engine logs for every location of resources.cfg.
    std::vector<std::string> expectedLocationLines(const std::string& resources)
    {
        std::vector<std::string> lines;
        std::istringstream in(resources);
        std::string line, group;
        while (std::getline(in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            if (line.front() == '[' && line.back() == ']')
                group = line.substr(1, line.size() - 2);
            else if (const std::size_t equals = line.find('='); equals != std::string::npos)
                lines.push_back("Added resource location '" + line.substr(equals + 1) +
                                "' of type '" + line.substr(0, equals) +
                                "' to resource group '" + group + "'");
        }
        return lines;
    }

    // --- start-up, a screenshot of the field, quitting ------------------------------------------

    struct StartCase
    {
        const char* program;
        const char* quitKey;
    };

    void PrintTo(const StartCase& c, std::ostream* out) { *out << c.program << ", " << c.quitKey; }

    class StartAndQuit : public EndToEnd, public testing::WithParamInterface<StartCase>
    {
    };

    TEST_P(StartAndQuit, RendersTheLitTexturedFieldAndQuitsWithCodeZero)
    {
        auto run = start(GetParam().program);
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);

        const std::optional<RgbImage> shot = takeScreenshot(*run, window, "screenshot_1.png");
        ASSERT_TRUE(shot) << "no readable screenshot_1.png";
        EXPECT_EQ(shot->width, 1280);
        EXPECT_EQ(shot->height, 720);

        const Census scene = census(*shot, sceneArea);
        EXPECT_GT(scene.background, 0.3) << "the grey background shows between the cubes";
        EXPECT_LT(scene.background, 0.9) << "the field covers part of the view";
        EXPECT_GT(scene.brighter, 0.02) << "lit cube faces";
        EXPECT_GT(scene.darker, 0.02) << "faces turned from the light";
        EXPECT_GT(scene.colours, 100u) << "a flat-shaded field has a handful of colours";

        EXPECT_EQ(quit(*run, window, GetParam().quitKey), 0);
        EXPECT_EQ(run->standardError().find(boxCaption), std::string::npos);
    }

    INSTANTIATE_TEST_SUITE_P(EveryBuild, StartAndQuit,
                             testing::Values(StartCase{"kestrin_v1_dynamic", "q"},
                                             StartCase{"kestrin_v1_static", "Escape"},
                                             StartCase{"kestrin_v2_dynamic", "Escape"},
                                             StartCase{"kestrin_v2_static", "q"}),
                             [](const testing::TestParamInfo<StartCase>& info) {
                                 return std::string(info.param.program) + "_" +
                                        info.param.quitKey;
                             });

    // --- screenshots and the overlay ------------------------------------------------------------

    // A held key may act once more on a slow machine before its release arrives, so the runs
    // are checked for numbers that go on without a gap, not for a count of pictures.
    TEST_F(EndToEnd, ScreenshotsAreNumberedOnAndNeverOverwriteEarlierOnes)
    {
        const auto numberedFrom1 = [](size_t count) {
            std::vector<std::string> names;
            for (size_t n = 1; n <= count; ++n)
                names.push_back("screenshot_" + std::to_string(n) + ".png");
            std::sort(names.begin(), names.end());
            return names;
        };
        std::map<std::string, std::string> earlier;
        {
            auto run = start("kestrin_v2_static");
            const unsigned long window = waitUntilRendering(*run);
            ASSERT_NE(window, 0u) << whyNotRendering(*run);
            // Held through the command cooldown, the key acts again once it has run out.
            for (const char* name : {"screenshot_1.png", "screenshot_2.png"})
            {
                const std::optional<RgbImage> shot = takeScreenshot(*run, window, name);
                ASSERT_TRUE(shot) << name;
                EXPECT_EQ(shot->width, 1280) << name;
                EXPECT_EQ(shot->height, 720) << name;
                EXPECT_TRUE(overlayShown(*shot)) << name << " lacks the statistics overlay";
            }
            ASSERT_EQ(quit(*run, window, "q"), 0);
            for (const std::string& name : screenshotsInDirectory())
                earlier[name] = directory.readFile(name);
            ASSERT_EQ(screenshotsInDirectory(), numberedFrom1(earlier.size()));
        }

        auto run = start("kestrin_v2_static");
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);
        const std::string next = "screenshot_" + std::to_string(earlier.size() + 1) + ".png";
        const std::optional<RgbImage> shot = takeScreenshot(*run, window, next);
        ASSERT_TRUE(shot) << "the second run did not add " << next;
        EXPECT_EQ(shot->width, 1280);
        ASSERT_EQ(quit(*run, window, "Escape"), 0);

        const std::vector<std::string> names = screenshotsInDirectory();
        EXPECT_EQ(names, numberedFrom1(names.size()));
        for (const auto& [name, bytes] : earlier)
            EXPECT_TRUE(directory.readFile(name) == bytes) << name << " changed";
    }

    TEST_F(EndToEnd, FHidesTheStatisticsOverlay)
    {
        auto run = start("kestrin_v1_dynamic");
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);

        const std::optional<RgbImage> before = takeScreenshot(*run, window, "screenshot_1.png");
        ASSERT_TRUE(before);
        EXPECT_TRUE(overlayShown(*before)) << "the overlay is visible from the start";

        ASSERT_TRUE(holdKeyUntil(*run, window, "f", "F to hide the overlay",
                                 [&] { return overlayHidden(desktop.capture(window)); }))
            << "F did not hide the overlay";
        const std::optional<RgbImage> after = takeScreenshot(*run, window, "screenshot_2.png");
        ASSERT_TRUE(after);
        EXPECT_TRUE(overlayHidden(*after)) << "the panels still show in the screenshot";
        // The scene above the panels is still drawn.
        EXPECT_LT(census(*after, sceneArea).background, 0.9);

        EXPECT_EQ(quit(*run, window, "q"), 0);
    }

    // --- a burst of commands -------------------------------------------------------------------

    class AfterABurstOfCommands : public EndToEnd, public testing::WithParamInterface<const char*>
    {
    };

    TEST_P(AfterABurstOfCommands, TheKeysStillActAndEscapeEndsWithCodeZero)
    {
        auto run = start(GetParam());
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);

        ASSERT_TRUE(pressCommandBurst(window));

        // Two presses of F may both have acted or the second have been dropped.
        const bool shown = overlayShown(desktop.capture(window));
        EXPECT_TRUE(holdKeyUntil(*run, window, "f", "F to switch the overlay", [&] {
            const RgbImage now = desktop.capture(window);
            return shown ? overlayHidden(now) : overlayShown(now);
        })) << "F no longer switches the overlay";

        const std::string next =
            "screenshot_" + std::to_string(screenshotsInDirectory().size() + 1) + ".png";
        EXPECT_TRUE(takeScreenshot(*run, window, next)) << "Print Screen saved no " << next;

        EXPECT_EQ(quit(*run, window, "Escape"), 0);
        EXPECT_EQ(run->standardError().find(boxCaption), std::string::npos)
            << run->standardError();
    }

    INSTANTIATE_TEST_SUITE_P(EveryBuild, AfterABurstOfCommands,
                             testing::Values("kestrin_v1_dynamic", "kestrin_v1_static",
                                             "kestrin_v2_dynamic", "kestrin_v2_static"));

    // --- ways to end ----------------------------------------------------------------------------

    TEST_F(EndToEnd, ClosingTheWindowEndsTheProgramWithCodeZero)
    {
        auto run = start("kestrin_v2_dynamic");
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);

        ASSERT_TRUE(runTool(KESTRIN_CLOSE_WINDOW, {std::to_string(window)}));
        EXPECT_EQ(waitForEnd(*run), 0);
        EXPECT_EQ(run->standardError().find(boxCaption), std::string::npos)
            << run->standardError();
    }

    TEST_F(EndToEnd, CancellingTheConfigurationDialogEndsQuietlyAfterTheLocationsAreDeclared)
    {
        directory.removeFile("ogre.cfg");
        auto run = start("kestrin_v1_static");

        bool renderWindowSeen = false;
        auto watch = [&] {
            renderWindowSeen |= desktop.findWindow(renderWindowTitle) != 0;
        };
        unsigned long dialog = 0;
        ASSERT_TRUE(waitFor(*run, "the configuration dialog", [&] {
            watch();
            return (dialog = desktop.findWindow(dialogTitle));
        })) << "no configuration dialog; exit code " << run->waitForExit();

        const std::string log = run->engineLog();
        for (const std::string& line : expectedLocationLines(directory.readFile("resources.cfg")))
            EXPECT_NE(log.find(line), std::string::npos) << "not yet declared: " << line;

        // A user cancels with the dialog's Cancel button, which stands left of Accept.
        int x = 0, y = 0;
        ASSERT_TRUE(desktop.leftOfButtonPair(dialog, x, y));
        ASSERT_TRUE(runTool("xdotool",
                            {"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
        waitFor(*run, "the program to end after Cancel", [&] {
            watch();
            return !run->running();
        });

        EXPECT_EQ(run->waitForExit(), 0);
        EXPECT_FALSE(renderWindowSeen);
        EXPECT_EQ(run->engineLog().find("_createRenderWindow"), std::string::npos);
        EXPECT_EQ(run->standardError().find(boxCaption), std::string::npos)
            << run->standardError();
    }

    TEST_F(EndToEnd, AFailedScreenshotWriteEndsInAMessageBoxThatReturnDismisses)
    {
        // Run as an ordinary user, so that the read-only directory stops the write (root would
        // write regardless). The program needs to create its log at start-up.
        fs::permissions(directory.path(), fs::perms::all);
        RunOptions asNobody;
        asNobody.asOrdinaryUser = true;
        auto run = start("kestrin_v2_static", asNobody);
        const unsigned long window = waitUntilRendering(*run);
        ASSERT_NE(window, 0u) << whyNotRendering(*run);
        fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);

        unsigned long box = 0;
        holdKeyUntil(*run, window, screenshotKey, "the error box after " + screenshotKey,
                     [&] { return (box = desktop.findWindow(boxCaption)); });
        ASSERT_NE(box, 0u) << "no message box; exit code " << run->waitForExit() << "\n"
                           << run->standardError();
        EXPECT_FALSE(directory.hasFile("screenshot_1.png"));

        const std::string error = run->standardError();
        EXPECT_EQ(occurrences(error, boxCaption), 1u) << error;
        EXPECT_NE(error.find("screenshot_1.png", error.find(boxCaption)), std::string::npos)
            << error;

        // The box cannot be answered while the program still holds keyboard and mouse.
        ASSERT_FALSE(desktop.keyboardGrabbedElsewhere())
            << "the keyboard is still grabbed while the message box is shown";
        ASSERT_TRUE(dismiss(box));
        EXPECT_EQ(run->waitForExit(), 1) << run->standardError();
    }

    // The entry point's last two handlers: a standard exception shows its own text, anything
    // else a text that says so; both in the box and on standard error, and exit code 1.
    struct Thrown
    {
        const char* kind;
        const char* text;
    };

    void PrintTo(const Thrown& t, std::ostream* out) { *out << t.kind; }

    class EntryPointHandler : public EndToEnd, public testing::WithParamInterface<Thrown>
    {
    };

    TEST_P(EntryPointHandler, ShowsTheBoxWithTheTextAndExitsWithOne)
    {
        RunOptions throwing;
        throwing.setEnvironment["LD_PRELOAD"] = KESTRIN_THROWING_RENDER_LOOP;
        throwing.setEnvironment["KESTRIN_RENDER_LOOP_THROWS"] = GetParam().kind;
        if (const char* sanitizer = std::getenv("ASAN_OPTIONS"))
            throwing.setEnvironment["ASAN_OPTIONS"] = std::string(sanitizer) + ":verify_asan_link_order=0";
        auto run = start("kestrin_v1_static", throwing);
        const unsigned long box = waitForMessageBox(*run);
        ASSERT_NE(box, 0u) << "no message box; exit code " << run->waitForExit() << "\n"
                           << run->standardError();
        EXPECT_FALSE(desktop.keyboardGrabbedElsewhere())
            << "the keyboard is still grabbed while the message box is shown";
        const std::string error = run->standardError();
        EXPECT_EQ(occurrences(error, boxCaption), 1u) << error;
        EXPECT_NE(error.find(GetParam().text, error.find(boxCaption)), std::string::npos) << error;
        ASSERT_TRUE(dismiss(box));
        EXPECT_EQ(run->waitForExit(), 1) << error;
    }

    INSTANTIATE_TEST_SUITE_P(Kinds, EntryPointHandler,
                             testing::Values(Thrown{"standard", "a standard exception out of the render loop"},
                                             Thrown{"other", "Unknown exception"}),
                             [](const auto& info) { return std::string(info.param.kind); });
}
