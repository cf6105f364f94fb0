/*
 * Turns the command lines of two programs into checked option structs and builds their usage
 * texts. One shared loop, parseRunOptions, reads the options common to both and passes the rest to
 * callbacks that each program supplies; those write into a separate BenchOptions, whose values are
 * copied into the loop's result afterwards. Only then come the checks that need several options at
 * once, first of the field and then of the output files. Refusals from the view and output helpers
 * are rethrown as UsageError, so a caller has one type to catch for a bad request.
 */
#include "BenchOptions.h"

#include "OutputFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

// The index of a name is the number of key presses that reaches it, so "trilinear" stands for 1
// press and "points" for 2. Reordering an array changes what parseState returns. The extern
// declarations in the header give these const arrays external linkage.
const char* const filteringNames[3] = {"bilinear", "trilinear", "anisotropic"};
const char* const polygonNames[3] = {"solid", "wireframe", "points"};

namespace
{
    // A million cubes, sixteen times the deliverables' field.
    const int mostSide = 1000;

    // Accepts text only if strtol consumes all of it: "12x" leaves end at the x and is refused.
    // Empty text needs its own test, because there end already points at the terminator and the
    // value is 0, which --warmup would accept.
    int parseCount(const std::string& option, const std::string& text, int least)
    {
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The two upper tests cover different overflows. ERANGE reports a value that does not fit
        // long, and the comparison with the int maximum catches one such as 3000000000 where long
        // has 64 bits, which the cast below could not hold. errno is cleared beforehand because
        // strtol leaves it alone on success.
        if (text.empty() || *end != '\0' || errno == ERANGE || value < least ||
            value > std::numeric_limits<int>::max())
            throw UsageError(option + " needs a whole number of at least " + std::to_string(least) +
                             ", not '" + text + "'");
        return int(value);
    }

    int parseSide(const std::string& text)
    {
        // The lower bound is checked first, so 0 gets the message about whole numbers and 1001 the
        // one about the maximum.
        const int side = parseCount("--side", text, 1);
        if (side > mostSide)
            throw UsageError("--side takes at most " + std::to_string(mostSide) + ", not '" + text + "'");
        return side;
    }

    double parseStep(const std::string& text)
    {
        char* end = nullptr;
        const double step = std::strtod(text.c_str(), &end);
        // Written as !(step > 0) so that "nan", which strtod accepts, is refused too: a comparison
        // with NaN is false. "inf" passes that test and is stopped by the upper bound.
        if (text.empty() || *end != '\0' || !(step > 0) || step > 3600)
            throw UsageError("--step needs seconds above 0 and at most 3600, not '" + text + "'");
        return step;
    }

    const FieldTechnique* parseTechnique(const std::string& text)
    {
        // The result is never null, since an unknown name throws. Together with the non-null
        // default in BenchOptions, this lets checkField dereference the technique without a test.
        if (const FieldTechnique* technique = findFieldTechnique(text))
            return technique;
        throw UsageError("--technique takes one of " + fieldTechniqueNames() + ", not '" + text + "'");
    }

    // What makes the cubes still or rolling: the build variant, or the bare engine's --scene.
    struct MotionChoice
    {
        const char* still;
        const char* rolling;
    };
    // Each phrase completes a "needs ..." message in checkField, so that the advice names
    // something the user of that program can actually choose.
    const MotionChoice variantChoice{"a static variant", "a dynamic variant"};
    const MotionChoice sceneChoice{"--scene static or still", "--scene dynamic"};

    // What the field's options ask for must make sense together and with the cubes' motion.
    void checkField(const BenchOptions& options, bool perBatchGiven, bool cubesRoll, const MotionChoice& choice)
    {
        // The first broken rule decides the message. Static geometry can never be combined with
        // --step: if the cubes roll, this first test throws, and if they are still, the last one
        // does.
        const FieldTechnique& technique = *options.technique;
        if (technique.kind == FieldTechnique::StaticGeometry && cubesRoll)
            throw UsageError(std::string("--technique static-geometry needs ") + choice.still +
                             ": static geometry bakes every cube into one mesh, so these cubes cannot roll");
        // Asks whether the option was given, not what its value is: perBatch holds a default even
        // for techniques without batches, and typing that same default must still be refused.
        if (technique.kind != FieldTechnique::Instanced && perBatchGiven)
            throw UsageError(std::string("--per-batch applies to instancing techniques; ") +
                             technique.name + " has no instance batches");
        // Comparing addresses is enough, because technique pointers lead into the one table behind
        // findFieldTechnique and defaultFieldTechnique.
        if (options.tuning && &technique != &defaultFieldTechnique())
            throw UsageError("--tuned moves the deliverable's instanced cubes: it takes "
                             "--technique HWInstancingBasic only");
        if (options.tuning && options.frameStep > 0)
            throw UsageError("--step fixes the roll, which --tuned replaces: give one of them");
        // A frameStep of 0 means that the option was absent, as parseStep lets no 0 through.
        if (options.frameStep > 0 && !cubesRoll)
            throw UsageError(std::string("--step needs ") + choice.rolling + ": these cubes never move");
    }

    // Rethrows a view refusal with its text unchanged, so that it reaches the caller as the same
    // type as the other bad requests.
    void takeViewOption(ViewOptions& views, const std::string& option, const std::string& value)
    {
        try
        {
            views.take(option, value);
        }
        catch (const ViewOptionError& e)
        {
            throw UsageError(e.what());
        }
    }

    // Keeps the path as outputPath returns it rather than the raw value, and turns its refusal
    // into a UsageError.
    std::string takeOutputPath(const std::string& option, const std::string& value)
    {
        try
        {
            return outputPath(option, value);
        }
        catch (const OutputRefused& e)
        {
            throw UsageError(e.what());
        }
    }

    // An option of a program's own, beside those both programs take.
    struct ExtraOption
    {
        std::string name;
        // Called with the option's value once per appearance on the command line. It reports a bad
        // value by throwing UsageError.
        std::function<void(const std::string& value)> take;
    };

    // Reads the arguments from left to right in pairs of option and value. The returned struct
    // holds only the shared options; what the extras collect lies wherever their callbacks write
    // it, and the caller has to merge it. When a count, a path or a field option is repeated, the
    // later value replaces the earlier one.
    BenchOptions parseRunOptions(const std::vector<std::string>& arguments,
                                 const std::vector<ExtraOption>& extras)
    {
        BenchOptions options;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const std::string& option = arguments[i];
            if (option == "--help" || option == "-h")
            {
                // Help takes no value and does not end the parsing, so a bad option after it still
                // throws, and so do the checks that follow the loop.
                options.helpRequested = true;
                continue;
            }
            const auto extra = std::find_if(extras.begin(), extras.end(),
                                            [&](const ExtraOption& e) { return e.name == option; });
            const bool viewOption = option == "--view" || option == "--share" || option == "--window";
            // Unknown names are refused before the missing-value test, so a mistyped last option
            // is reported as unknown instead of as lacking a value. The last branch of the chain
            // below also relies on this test: whatever reaches it has a valid extra iterator.
            if (option != "--warmup" && option != "--frames" && option != "--json" &&
                option != "--screenshot" && !viewOption && extra == extras.end())
                throw UsageError("unknown option '" + option + "'");
            if (i + 1 == arguments.size())
                throw UsageError(option + " needs a value");
            // Advancing i here consumes the value, whatever it looks like: in "--json --help" the
            // second word is taken as the path and not as a request for help.
            const std::string& value = arguments[++i];
            if (option == "--warmup")
                options.warmupFrames = parseCount(option, value, 0);
            else if (option == "--frames")
                options.measuredFrames = parseCount(option, value, 1);
            else if (option == "--json")
                options.jsonPath = takeOutputPath(option, value);
            else if (option == "--screenshot")
                options.screenshotPath = takeOutputPath(option, value);
            else if (viewOption)
                takeViewOption(options.views, option, value);
            else
                extra->take(value);
        }
        // The views are checked once, after the whole line is read, so that the order in which the
        // view options were typed does not matter to the check.
        try
        {
            options.views.check();
        }
        catch (const ViewOptionError& e)
        {
            throw UsageError(e.what());
        }
        return options;
    }

    // Returns the position of the match, which is the number of presses. The match is exact and
    // case-sensitive, and the reference to an array of 3 makes a list of another length a compile
    // error.
    int parseState(const std::string& option, const std::string& text, const char* const (&names)[3])
    {
        for (int presses = 0; presses < 3; ++presses)
            if (text == names[presses])
                return presses;
        throw UsageError(option + " takes " + names[0] + ", " + names[1] + " or " + names[2] +
                         ", not '" + text + "'");
    }

    void checkOutputs(const BenchOptions& options)
    {
        // The picture is PNG whatever the name; another extension would mislead whoever opens it.
        if (!options.screenshotPath.empty() && std::filesystem::path(options.screenshotPath).extension() != ".png")
            throw UsageError("--screenshot writes PNG: '" + options.screenshotPath + "' does not end in .png");
        try
        {
            // Runs after both paths are known, so the two can be looked at together. Either may be
            // empty, meaning that this output was not asked for.
            checkOutputFiles(options.jsonPath, options.screenshotPath);
        }
        catch (const OutputRefused& e)
        {
            throw UsageError(e.what());
        }
    }

    const char* runUsage =
        "  --warmup N         frames drawn before measuring (default 30)\n"
        "  --frames N         frames measured, at least 1 (default 300)\n"
        "  --json FILE        write the run's record to FILE\n"
        "  --screenshot FILE  write the last measured frame as a PNG\n";
}

namespace
{
    // The field's options, taken into field.
    std::vector<ExtraOption> fieldOptions(BenchOptions& field, bool& perBatchGiven)
    {
        // The callbacks keep references to field and perBatchGiven, so both must outlive the
        // returned list. The callers hold them as locals beside it.
        return {{"--side", [&](const std::string& value) { field.side = parseSide(value); }},
                {"--technique", [&](const std::string& value) { field.technique = parseTechnique(value); }},
                {"--per-batch",
                 [&](const std::string& value) {
                     field.perBatch = parseCount("--per-batch", value, 1);
                     perBatchGiven = true;
                 }},
                {"--step", [&](const std::string& value) { field.frameStep = parseStep(value); }}};
    }

    void copyField(const BenchOptions& field, BenchOptions& options)
    {
        // Must name each member that fieldOptions can set. One left out would keep its default in
        // the final options, and the user's value would be lost without a message.
        options.side = field.side;
        options.technique = field.technique;
        options.perBatch = field.perBatch;
        options.frameStep = field.frameStep;
    }
}

BenchOptions parseBenchOptions(const std::vector<std::string>& arguments, bool cubesRoll)
{
    BenchOptions field;
    // Tells a typed "--per-batch 100" from the untouched default of 100, which the value alone
    // cannot do.
    bool perBatchGiven = false;
    std::vector<ExtraOption> extras = fieldOptions(field, perBatchGiven);
    extras.insert(extras.end(),
        {{"--tuned",
          [&](const std::string& value) {
              // The length is tested first, so an empty value never has its first character
              // examined and "ab" is refused as a whole.
              if (value.size() != 1 || value[0] < 'a' || value[0] > 'c')
                  throw UsageError("--tuned takes a, b or c, not '" + value + "'");
              field.tuning = value[0];
          }},
         {"--filtering",
          [&](const std::string& value) {
              field.filteringPresses = parseState("--filtering", value, filteringNames);
          }},
         {"--polygon",
          [&](const std::string& value) { field.polygonPresses = parseState("--polygon", value, polygonNames); }}});
    BenchOptions options = parseRunOptions(arguments, extras);
    // parseRunOptions returned a fresh struct in which these three still have their defaults. They
    // are copied here and not in copyField because the other program has no such options.
    options.tuning = field.tuning;
    options.filteringPresses = field.filteringPresses;
    options.polygonPresses = field.polygonPresses;
    copyField(field, options);
    // Tested before checkField, so a tuned run on still cubes gets this message even when its
    // other options clash as well.
    if (options.tuning && !cubesRoll)
        throw UsageError("--tuned needs a dynamic variant: the cubes of this one never move");
    checkField(options, perBatchGiven, cubesRoll, variantChoice);
    checkOutputs(options);
    return options;
}

bool BenchOptions::deliverableField() const
{
    // Compares values, not whether options were given: typing "--side 250", the default, still
    // counts as the deliverable's field. Any --step makes the result false, while the view, the
    // tuning and the key presses have no say.
    return side == FieldLayout::side && technique == &defaultFieldTechnique() &&
           perBatch == int(FieldLayout::instancesPerBatch) && frameStep == 0;
}

std::string benchUsage(const std::string& program)
{
    return "usage: " + program +
           " [--warmup N] [--frames N] [--json FILE] [--screenshot FILE.png] [--tuned a|b|c]\n"
           "       [--filtering bilinear|trilinear|anisotropic] [--polygon solid|wireframe|points]\n"
           "       [--side N] [--technique NAME] [--per-batch K] [--step SECONDS]\n"
           "       [--view fixed|whole|partial] [--share S] [--window WxH]\n"
           "Runs from a copy of the stage directory (plugins.cfg, ogre.cfg, resources.cfg, media).\n" +
           runUsage +
           "  --tuned a|b|c      dynamic variants: (a) one quaternion per frame, parent marked once;\n"
           "                     (b) (a) split over the CPUs; (c) no scene node per cube\n"
           "  --filtering MODE   the texture filtering that T chooses (default bilinear)\n"
           "  --polygon MODE     the polygon mode that R chooses (default solid)\n"
           "  --side N           N x N cubes, 1 to 1000 (default 250), same spacing, camera and light\n"
           "  --technique NAME   " + fieldTechniqueNames() + "\n"
           "                     (default HWInstancingBasic; static-geometry in static variants only)\n"
           "  --per-batch K      instances per batch, up to the technique's limit (default 100)\n"
           "  --step SECONDS     dynamic variants: roll every frame by this frame time instead of\n"
           "                     the measured one, for pictures that do not depend on speed\n" +
           viewUsage;
}

PlainFieldOptions parsePlainFieldOptions(const std::vector<std::string>& arguments)
{
    // The callback below writes here, and the value is copied into the result after parsing.
    // Without --scene the cubes roll.
    BareScene scene = BareScene::Rolled;
    BenchOptions field;
    bool perBatchGiven = false;
    std::vector<ExtraOption> extras = fieldOptions(field, perBatchGiven);
    extras.push_back({"--scene", [&](const std::string& value) {
        // Matches against sceneName, so the words accepted here and the words printed for a scene
        // cannot drift apart. A new scene must be added to this list to be selectable.
        for (BareScene known : {BareScene::Rolled, BareScene::StaticBatches, BareScene::Still})
            if (value == sceneName(known))
            {
                scene = known;
                return;
            }
        throw UsageError("--scene takes dynamic, static or still, not '" + value + "'");
    }});
    PlainFieldOptions options;
    options.run = parseRunOptions(arguments, extras);
    copyField(field, options.run);
    options.scene = scene;
    // Only the Rolled scene counts as moving, so --step is refused for both still scenes and
    // static geometry for the default one. The tests on tuning never fire here, since this program
    // has no option that sets it.
    checkField(options.run, perBatchGiven, scene == BareScene::Rolled, sceneChoice);
    checkOutputs(options.run);
    return options;
}

std::string plainFieldUsage(const std::string& program)
{
    return "usage: " + program +
           " [--scene dynamic|static|still] [--warmup N] [--frames N] [--json FILE] [--screenshot FILE.png]\n"
           "       [--side N] [--technique NAME] [--per-batch K] [--step SECONDS]\n"
           "       [--view fixed|whole|partial] [--share S] [--window WxH]\n"
           "The stress test's field on the bare engine: no overlay, no input, no checks of the scene's media.\n"
           "Runs from a copy of the stage directory (plugins.cfg, ogre.cfg, resources.cfg, media).\n"
           "  --scene dynamic    every cube rolled every frame, as in the dynamic builds (default)\n"
           "  --scene static     still cubes in batches marked static, as in v1_static\n"
           "  --scene still      still cubes in dynamic batches, as v2_static's on this engine\n" +
           std::string(runUsage) +
           "  --side N           N x N cubes, 1 to 1000 (default 250), same spacing, camera and light\n"
           "  --technique NAME   " + fieldTechniqueNames() + "\n"
           "                     (default HWInstancingBasic; static-geometry with still cubes only)\n"
           "  --per-batch K      instances per batch, up to the technique's limit (default 100)\n"
           "  --step SECONDS     --scene dynamic: roll every frame by this frame time\n" +
           viewUsage;
}

std::string sceneName(BareScene scene)
{
    switch (scene)
    {
    case BareScene::Rolled:
        return "dynamic";
    case BareScene::StaticBatches:
        return "static";
    case BareScene::Still:
        // Leaves the switch for the final return, which gives the function a result on every path.
        break;
    }
    return "still";
}
