/*
 * Builds the table whose takers write straight into one CommonOptions, then checks what only the
 * full set of options can show. The takers keep references to that object, so it must outlive the
 * table and stay where it is. checkCommonOptions belongs after parseCommandLine, when every value
 * is in place. Failures of the view's and the outputs' own checks come out as UsageError, so a
 * caller has one type to catch for a bad request.
 */
#include "run/CommonOptions.h"

#include "records/OutputFiles.h"

#include <cstdlib>
#include <filesystem>

namespace
{
    // A million cubes, sixteen times the deliverables' field.
    const int mostSide = 1000;
    // An hour's roll a frame; beyond it a picture of the roll means nothing more.
    const double mostStep = 3600;

    int parseSide(const std::string& text)
    {
        // wholeNumber has already refused anything below 1, so only the upper bound is left to
        // test.
        const int side = wholeNumber("--side", text, 1);
        if (side > mostSide)
            throw UsageError("--side takes at most " + std::to_string(mostSide) + ", not '" + text + "'");
        return side;
    }

    double parseStep(const std::string& text)
    {
        char* end = nullptr;
        const double step = std::strtod(text.c_str(), &end);
        // strtod also accepts "nan" and "inf". Written as !(step > 0), the test refuses NaN, for
        // which every comparison is false; infinity fails the upper bound.
        if (text.empty() || *end != '\0' || !(step > 0) || step > mostStep)
            throw UsageError("--step needs seconds above 0 and at most 3600, not '" + text + "'");
        return step;
    }

    // The messages of the view's and the outputs' own checks, as usage errors.
    template <class Check>
    auto asUsageError(const Check& check)
    {
        // The deduced return type lets one wrapper serve checks that return a value and checks
        // that return nothing. Exceptions of other kinds pass through unchanged.
        try
        {
            return check();
        }
        catch (const ViewOptionError& e)
        {
            throw UsageError(e.what());
        }
        catch (const OutputRefused& e)
        {
            throw UsageError(e.what());
        }
    }
}

OptionTable commonOptionTable(CommonOptions& options)
{
    auto view = [&options](const char* name) {
        // name is copied as a pointer, which is enough because the table passes string literals; a
        // reference to view's own parameter would dangle once view returned.
        return [&options, name](const std::string& value) {
            asUsageError([&] { return options.views.take(name, value); });
        };
    };
    auto output = [](const char* name, std::string& path) {
        return [name, &path](const std::string& value) {
            // outputPath refuses an empty value, since an empty path in the options means that the
            // output was not asked for. If it throws, path keeps what it held.
            path = asUsageError([&] { return outputPath(name, value); });
        };
    };
    // Each row follows CommandOption's field order: name, value, help, take. Warm-up may be 0, but
    // at least one frame must be measured, because summariseFrames throws on an empty run.
    return {
        {"--warmup", "N", "frames drawn before measuring (default 30)",
         [&options](const std::string& value) { options.warmupFrames = wholeNumber("--warmup", value, 0); }},
        {"--frames", "N", "frames measured, at least 1 (default 300)",
         [&options](const std::string& value) { options.measuredFrames = wholeNumber("--frames", value, 1); }},
        {"--json", "FILE", "write the run's record to FILE", output("--json", options.jsonPath)},
        {"--screenshot", "FILE.png", "write the last measured frame as a PNG",
         output("--screenshot", options.screenshotPath)},
        {"--side", "N", "N x N cubes, 1 to 1000 (default 250), same spacing, camera and light",
         [&options](const std::string& value) { options.side = parseSide(value); }},
        {"--step", "SECONDS",
         "rolling cubes only: roll every frame by this frame time instead of the\n"
         "measured one, for pictures that do not depend on speed (above 0, at most 3600)",
         [&options](const std::string& value) { options.frameStep = parseStep(value); }},
        {"--view", "fixed|whole|partial",
         "fixed: the deliverable's camera (default); whole: every cube in view\n"
         "from above the field's centre; partial: a low camera across the field\n"
         "whose far clip holds a share of its cubes",
         view("--view")},
        {"--share", "S",
         "--view partial: the share of the field the far clip holds, above 0 and\n"
         "at most 1 (default 0.25)",
         view("--share")},
        {"--window", "WxH", "the window's size in pixels (default the saved ogre.cfg's Video Mode)",
         view("--window")},
    };
}

// The extension is compared exactly, so "shot.PNG" is refused just as "shot.jpg" is.
void checkCommonOptions(const CommonOptions& options)
{
    asUsageError([&] { options.views.check(); });
    // The picture is PNG whatever the name; another extension would mislead whoever opens it.
    if (!options.screenshotPath.empty() && std::filesystem::path(options.screenshotPath).extension() != ".png")
        throw UsageError("--screenshot writes PNG: '" + options.screenshotPath + "' does not end in .png");
    // Last, because it touches the disk: it makes and removes a probe file beside each output,
    // which a request refused above need not cause.
    asUsageError([&] { checkOutputFiles(options.jsonPath, options.screenshotPath); });
}
