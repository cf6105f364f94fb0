/*
 * Starts the staged programs in the test's directory, drives them with xdotool and watches them by
 * polling their windows, log and files. Most steps go through waitFor, which also looks for the
 * error box so that a program stuck behind it is ended and reported. A test first starts a run,
 * then gets its window from waitUntilRendering, and passes both to the key, screenshot and quit
 * helpers. Window ids of 0 and empty images stand for failure.
 */
#include "EndToEnd.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

const std::string renderWindowTitle = "OGRE Render Window";
// Spelled exactly as the program shows it: the window search wants the exact title, and the tests
// look for the same text on standard error.
const std::string boxCaption = "An exception has occured!";
const std::string listenerLine = "*** Initializing OIS ***";
const std::string screenshotKey = "Print";

namespace
{
    // An unpainted window reads back black; any colour means frames reach the screen.
    bool painted(const RgbImage& image)
    {
        // An image without bytes counts as unpainted too.
        return std::any_of(image.bytes.begin(), image.bytes.end(),
                           [](std::uint8_t byte) { return byte != 0; });
    }
}

std::string programPath(const std::string& name)
{
    return std::string(KESTRIN_PROGRAM_DIR) + "/" + name;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Counts matches that do not overlap: "aa" occurs once in "aaa". The part must not be empty,
    // since its length is what moves the search on.
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::unique_ptr<ProgramRun> EndToEnd::start(const std::string& program, const RunOptions& options)
{
    return std::make_unique<ProgramRun>(programPath(program), directory.path(), options);
}

bool EndToEnd::waitFor(ProgramRun& run, const std::string& awaited,
                       const std::function<bool()>& condition)
{
    bool boxInstead = false;
    // The condition is looked at before the box, so a program that has done what was awaited
    // passes even if a box is up as well.
    const bool held = run.pollUntil(awaited, [&] {
        if (condition())
            return true;
        if (!desktop.findWindow(boxCaption))
            return false;
        // The box may be what was awaited, shown since the condition was looked at.
        boxInstead = !condition();
        // True ends the polling for the box as well, which is why boxInstead has to be looked at
        // before held.
        return true;
    });
    if (boxInstead)
    {
        ADD_FAILURE() << "the error box showed while waiting for " << awaited << ":\n"
                      << run.standardError();
        // Ended here because the program would otherwise wait for an answer, and a caller's later
        // waitForExit with it.
        run.end();
        return false;
    }
    return held;
}

unsigned long EndToEnd::waitUntilRendering(ProgramRun& run)
{
    unsigned long window = 0;
    // The error box instead ends the wait too: the program then waits for it to be dismissed.
    const auto unlessBox = [&](const std::string& awaited, const std::function<bool()>& condition) {
        // The box is looked for again after the poll, since the poll also succeeds when it was the
        // box that ended it.
        return run.pollUntil(awaited, [&] { return desktop.findWindow(boxCaption) || condition(); }) &&
               !desktop.findWindow(boxCaption);
    };
    // The order matters: the second step stores the window that the third one captures, and a
    // failed step keeps the later ones from running.
    if (!unlessBox("the frame listener", [&] { return run.hasLogged(listenerLine); }) ||
        !unlessBox("the render window", [&] { return (window = desktop.findWindow(renderWindowTitle)); }) ||
        !unlessBox("frames on the screen", [&] { return painted(desktop.capture(window)); }))
        return 0;
    return window;
}

std::string EndToEnd::whyNotRendering(ProgramRun& run)
{
    if (desktop.findWindow(boxCaption))
        return "the error box instead of the cubes:\n" + run.standardError();
    return "exit code " + std::to_string(run.waitForExit()) + "\n" + run.standardError();
}

bool EndToEnd::holdKeyUntil(ProgramRun& run, unsigned long window, const std::string& key,
                            const std::string& awaited, const std::function<bool()>& effect)
{
    // The key goes to whichever window has the focus, so the focus has to be set first.
    if (!runTool("xdotool", {"windowfocus", std::to_string(window)}) ||
        !runTool("xdotool", {"keydown", key}))
        return false;
    const bool seen = waitFor(run, awaited, effect);
    // Released whether or not the effect was seen; a key left down would carry over into whatever
    // uses the display next.
    runTool("xdotool", {"keyup", key});
    return seen;
}

std::optional<RgbImage> EndToEnd::takeScreenshot(ProgramRun& run, unsigned long window,
                                                 const std::string& name)
{
    std::optional<RgbImage> image;
    if (holdKeyUntil(run, window, screenshotKey, name + " after " + screenshotKey,
                     [&] { return directory.hasFile(name); }))
        // The file is there once the write began; it decodes once the write is complete.
        waitFor(run, name + " to decode",
                [&] { return bool(image = readPng(directory.path() + "/" + name)); });
    return image;
}

bool EndToEnd::pressCommandBurst(unsigned long window)
{
    if (!runTool("xdotool", {"windowfocus", std::to_string(window)}))
        return false;
    // One xdotool call per key, whose own sleeps time the hold and the pause: ten keys at 0.85 s
    // take about 8.5 s.
    for (const std::string key : {"t", "t", "t", "r", "r", "r", "f", "f", "p", "Print"})
        if (!runTool("xdotool", {"keydown", key, "sleep", "0.25", "keyup", key, "sleep", "0.6"}))
            return false;
    return true;
}

int EndToEnd::quit(ProgramRun& run, unsigned long window, const std::string& key)
{
    // The result is not needed: if the error box came up, waitFor has already failed the test and
    // ended the program, and the exit code is there to collect.
    holdKeyUntil(run, window, key, "the program to end after " + key, [&] { return !run.running(); });
    return run.waitForExit();
}

int EndToEnd::waitForEnd(ProgramRun& run)
{
    waitFor(run, "the program to end", [&] { return !run.running(); });
    return run.waitForExit();
}

unsigned long EndToEnd::waitForMessageBox(ProgramRun& run)
{
    unsigned long box = 0;
    // Polls directly, because here the box is the awaited outcome and must not fail the test. The
    // result stays 0 if it never appears.
    run.pollUntil("the error box", [&] { return (box = desktop.findWindow(boxCaption)); });
    return box;
}

bool EndToEnd::dismiss(unsigned long box)
{
    // Return is sent only once the box has the focus, so it cannot land in another window.
    return runTool("xdotool", {"windowfocus", std::to_string(box)}) &&
           runTool("xdotool", {"key", "Return"});
}

std::vector<std::string> EndToEnd::screenshotsInDirectory() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.path()))
        if (entry.path().filename().string().rfind("screenshot_", 0) == 0)
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified. The sort is by text, which puts screenshot_10.png before
    // screenshot_2.png, so a list compared with this one has to be sorted the same way.
    std::sort(names.begin(), names.end());
    return names;
}
