// The fixture of every end-to-end test: a fresh working directory, the test's display, and the
// staged executables started there, driven with real key presses and judged by what a user sees.
#pragma once

#include "Desktop.h"
#include "ProgramRun.h"
#include "RgbImage.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern const std::string renderWindowTitle;
extern const std::string boxCaption;
extern const std::string listenerLine;
// OIS reads the Print Screen key as KC_SYSRQ.
extern const std::string screenshotKey;

std::string programPath(const std::string& name);
std::size_t occurrences(const std::string& text, const std::string& part);

class EndToEnd : public testing::Test
{
protected:
    StagedDirectory directory;
    Desktop desktop;

    std::unique_ptr<ProgramRun> start(const std::string& program, const RunOptions& options = {});
    // Polls until the condition holds. The error box in its place ends the wait and the program
    // at once and fails the test with the box's text: the program would wait for an answer, and
    // nothing awaited would come.
    bool waitFor(ProgramRun& run, const std::string& awaited, const std::function<bool()>& condition);
    // The render window once the frame listener exists and frames reach the screen; 0 if the
    // program ended or showed the error box before.
    unsigned long waitUntilRendering(ProgramRun& run);
    // Why waitUntilRendering found no window, without waiting on a box that nobody dismisses.
    std::string whyNotRendering(ProgramRun& run);
    // Holds the key down until its effect is seen, so that the program's once-per-frame polling
    // cannot miss it however slow the frames are.
    bool holdKeyUntil(ProgramRun& run, unsigned long window, const std::string& key,
                      const std::string& awaited, const std::function<bool()>& effect);
    std::optional<RgbImage> takeScreenshot(ProgramRun& run, unsigned long window,
                                           const std::string& name);
    int quit(ProgramRun& run, unsigned long window, const std::string& key);
    // The exit code once the program ends; the error box ends the wait as waitFor says.
    int waitForEnd(ProgramRun& run);
    // T T T R R R F F P and Print Screen, each key held a quarter of a second and the next pressed
    // 0.6 s after its release: faster than the command cooldowns, so some presses are dropped,
    // and which texture filtering and polygon mode the program passes through depends on its
    // frame times. The dynamic builds, whose faces turn edge-on in some frame, once froze inside
    // such a frame with anisotropic filtering.
    static bool pressCommandBurst(unsigned long window);
    unsigned long waitForMessageBox(ProgramRun& run);
    static bool dismiss(unsigned long box);
    std::vector<std::string> screenshotsInDirectory() const;
};
