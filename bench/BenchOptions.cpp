/*
 * Turns the arguments of two bench programs into option records and rejects bad input with a
 * UsageError. Both public parsers share parseRunOptions(), which reads the common options and
 * hands the value of the program's one extra option to a callback. The callback stores its result
 * in a local variable, which is copied into the record after the loop. Output files are tested
 * last, so an unwritable path shows up before the run rather than at its end.
 */
#include "BenchOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

namespace
{
    int parseCount(const std::string& option, const std::string& text, int least)
    {
        // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise reject a good number.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // "30x" stops at the x and is refused. Empty text needs its own test, as end then points
        // at the closing zero as well. 5000000000 fits a 64-bit long but not the int returned
        // below.
        if (text.empty() || *end != '\0' || errno == ERANGE || value < least ||
            value > std::numeric_limits<int>::max())
            throw UsageError(option + " needs a whole number of at least " + std::to_string(least) +
                             ", not '" + text + "'");
        return int(value);
    }

    // Opening the file is the only sure test, for root too; a file made by the test goes again.
    void checkWritable(const std::string& option, const std::string& path)
    {
        if (path.empty())
            throw UsageError(option + " needs a file name");
        // Has to be asked before the file is opened, since opening creates it.
        const bool existed = std::filesystem::exists(path);
        // Append mode leaves the contents of an existing file untouched, where "w" would empty it.
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (!file)
            throw UsageError(option + ": cannot write '" + path + "'");
        std::fclose(file);
        if (!existed)
            std::remove(path.c_str());
    }

    // The one option of a program's own, beside those both programs take.
    struct ExtraOption
    {
        std::string name;
        // Called each time the option appears, with the argument after it; it throws UsageError
        // itself for a value it does not take.
        std::function<void(const std::string& value)> take;
    };

    BenchOptions parseRunOptions(const std::vector<std::string>& arguments, const ExtraOption& extra)
    {
        BenchOptions options;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const std::string& option = arguments[i];
            if (option == "--help" || option == "-h")
            {
                // Parsing goes on after a request for help, so a mistake further along still
                // throws.
                options.helpRequested = true;
                continue;
            }
            // Tested before the value is fetched, so an unknown option in last place is called
            // unknown rather than short of a value.
            if (option != "--warmup" && option != "--frames" && option != "--json" &&
                option != "--screenshot" && option != extra.name)
                throw UsageError("unknown option '" + option + "'");
            if (i + 1 == arguments.size())
                throw UsageError(option + " needs a value");
            // Steps past the value so that the loop does not read it as an option. When an option
            // is repeated, the last one wins: "--frames 10 --frames 20" measures 20.
            const std::string& value = arguments[++i];
            if (option == "--warmup")
                options.warmupFrames = parseCount(option, value, 0);
            else if (option == "--frames")
                options.measuredFrames = parseCount(option, value, 1);
            else if (option == "--json")
                options.jsonPath = value;
            else if (option == "--screenshot")
                options.screenshotPath = value;
            else
                extra.take(value);
        }
        return options;
    }

    // Called only after the whole command line has parsed, so a usage error there creates no
    // files. An empty path means that no such output is wanted.
    void checkOutputs(const BenchOptions& options)
    {
        if (!options.jsonPath.empty())
            checkWritable("--json", options.jsonPath);
        if (!options.screenshotPath.empty())
        {
            // The engine picks the image codec by extension; anything else fails only at the end.
            if (std::filesystem::path(options.screenshotPath).extension() != ".png")
                throw UsageError("--screenshot writes PNG: '" + options.screenshotPath +
                                 "' does not end in .png");
            checkWritable("--screenshot", options.screenshotPath);
        }
    }

    // The defaults in this text are written by hand and have to be kept in step with the initial
    // values in BenchOptions.
    const char* runUsage =
        "  --warmup N         frames drawn before measuring (default 30)\n"
        "  --frames N         frames measured, at least 1 (default 300)\n"
        "  --json FILE        write the run's record to FILE\n"
        "  --screenshot FILE  write the last measured frame as a PNG\n";
}

BenchOptions parseBenchOptions(const std::vector<std::string>& arguments, bool cubesRoll)
{
    // The lambda cannot write to options, which is still being initialised by the very call that
    // runs it. 0 stays for no tuning.
    char tuning = 0;
    BenchOptions options = parseRunOptions(arguments, {"--tuned", [&](const std::string& value) {
        if (value.size() != 1 || value[0] < 'a' || value[0] > 'c')
            throw UsageError("--tuned takes a, b or c, not '" + value + "'");
        tuning = value[0];
    }});
    options.tuning = tuning;
    if (options.tuning && !cubesRoll)
        throw UsageError("--tuned needs a dynamic variant: the cubes of this one never move");
    // Follows the check of the variant, so a refused combination does not touch the output files.
    checkOutputs(options);
    return options;
}

std::string benchUsage(const std::string& program)
{
    return "usage: " + program +
           " [--warmup N] [--frames N] [--json FILE] [--screenshot FILE.png] [--tuned a|b|c]\n"
           "Runs from a copy of the stage directory (plugins.cfg, ogre.cfg, resources.cfg, media).\n" +
           runUsage +
           "  --tuned a|b|c      dynamic variants: (a) one quaternion per frame, parent marked once;\n"
           "                     (b) (a) split over the CPUs; (c) no scene node per cube\n";
}

PlainFieldOptions parsePlainFieldOptions(const std::vector<std::string>& arguments)
{
    BareScene scene = BareScene::Rolled;
    PlainFieldOptions options;
    options.run = parseRunOptions(arguments, {"--scene", [&](const std::string& value) {
        // Compares with sceneName(), so that the option and the printed name cannot drift apart. A
        // new scene has to be added to this list as well, or its name is refused.
        for (BareScene known : {BareScene::Rolled, BareScene::StaticBatches, BareScene::Still})
            if (value == sceneName(known))
            {
                scene = known;
                // Leaves the lambda, so the throw below is reached only when no name matched.
                return;
            }
        throw UsageError("--scene takes dynamic, static or still, not '" + value + "'");
    }});
    options.scene = scene;
    checkOutputs(options.run);
    return options;
}

std::string plainFieldUsage(const std::string& program)
{
    return "usage: " + program +
           " [--scene dynamic|static|still] [--warmup N] [--frames N] [--json FILE] [--screenshot FILE.png]\n"
           "The stress test's field on the bare engine: no overlay, no input, no start-up checks.\n"
           "Runs from a copy of the stage directory (plugins.cfg, ogre.cfg, resources.cfg, media).\n"
           "  --scene dynamic    every cube rolled every frame, as in the dynamic builds (default)\n"
           "  --scene static     still cubes in batches marked static, as in v1_static\n"
           "  --scene still      still cubes in dynamic batches, as v2_static's on this engine\n" +
           std::string(runUsage);
}

std::string sceneName(BareScene scene)
{
    // There is no default case, which lets a compiler warn about a scene without a name. Still
    // breaks out to the return at the end, so the function returns a name on that path too.
    switch (scene)
    {
    case BareScene::Rolled:
        return "dynamic";
    case BareScene::StaticBatches:
        return "static";
    case BareScene::Still:
        break;
    }
    return "still";
}
