/*
 * Turns the command lines of the two engine programs into checked option structs and builds their
 * usage texts. Each parse function builds a table whose callbacks write straight into the caller's
 * options, runs the arguments through it, and only then tests the combination, because a rule may
 * join options given in any order. A value or combination that this code rejects ends in a
 * UsageError whose text names the option at fault. The same tables feed the usage texts, so what
 * is parsed and what is described stay together.
 */
#include "field/BenchOptions.h"

// The index of a name is the number of key presses that reaches it, so the order here must follow
// the order in which the key steps through the states.
const char* const filteringNames[3] = {"bilinear", "trilinear", "anisotropic"};
const char* const polygonNames[3] = {"solid", "wireframe", "points"};

namespace
{
    // Never returns null: an unknown name throws with the list of known ones, so checkField can
    // dereference the technique.
    const FieldTechnique* parseTechnique(const std::string& text)
    {
        if (const FieldTechnique* technique = findFieldTechnique(text))
            return technique;
        throw UsageError("--technique takes one of " + fieldTechniqueNames() + ", not '" + text + "'");
    }

    // What makes the cubes still or rolling: the build variant, or the bare engine's --scene.
    struct MotionChoice
    {
        // Each text completes a message: still follows "--technique static-geometry needs",
        // rolling follows "--step needs", as in "--step needs --scene dynamic".
        const char* still;
        const char* rolling;
    };
    const MotionChoice variantChoice{"a static variant", "a dynamic variant"};
    const MotionChoice sceneChoice{"--scene static or still", "--scene dynamic"};

    // What the field's options ask for must make sense together and with the cubes' motion.
    void checkField(const BenchOptions& options, bool perBatchGiven, bool cubesRoll, const MotionChoice& choice)
    {
        const FieldTechnique& technique = *options.technique;
        if (technique.kind == FieldTechnique::StaticGeometry && cubesRoll)
            throw UsageError(std::string("--technique static-geometry needs ") + choice.still +
                             ": static geometry bakes every cube into one mesh, so these cubes cannot roll");
        // The flag is needed because the value alone cannot tell an explicit --per-batch 100 from
        // the default of 100.
        if (technique.kind != FieldTechnique::Instanced && perBatchGiven)
            throw UsageError(std::string("--per-batch applies to instancing techniques; ") +
                             technique.name + " has no instance batches");
        // Techniques are compared by address, so options.technique must point at the shared entry
        // itself; a copy with equal contents would be refused here.
        if (options.tuning && &technique != &defaultFieldTechnique())
            throw UsageError("--tuned moves the deliverable's instanced cubes: it takes "
                             "--technique HWInstancingBasic only");
        if (options.tuning && options.frameStep > 0)
            throw UsageError("--step fixes the roll, which --tuned replaces: give one of them");
        if (options.frameStep > 0 && !cubesRoll)
            throw UsageError(std::string("--step needs ") + choice.rolling + ": these cubes never move");
        checkCommonOptions(options);
    }

    // The array reference fixes the length at three, matching the loop's bound. The result is the
    // index: "--polygon points" gives 2, "--polygon solid" gives 0.
    int parseState(const std::string& option, const std::string& text, const char* const (&names)[3])
    {
        for (int presses = 0; presses < 3; ++presses)
            if (text == names[presses])
                return presses;
        throw UsageError(option + " takes " + names[0] + ", " + names[1] + " or " + names[2] +
                         ", not '" + text + "'");
    }

    // Every option of both engine programs: those of every benchmark program, the technique and
    // the batch size.
    OptionTable engineOptionTable(BenchOptions& options, bool& perBatchGiven, const char* staticGeometryNeeds)
    {
        // The callbacks keep references to options and perBatchGiven, so both must outlive the
        // table and every copy of it.
        OptionTable table = commonOptionTable(options);
        table.push_back({"--technique", "NAME",
                         fieldTechniqueNames() + "\n(default HWInstancingBasic; static-geometry " +
                             staticGeometryNeeds + ")",
                         [&options](const std::string& value) { options.technique = parseTechnique(value); }});
        table.push_back({"--per-batch", "K", "instances per batch, up to the technique's limit (default 100)",
                         [&options, &perBatchGiven](const std::string& value) {
                             options.perBatch = wholeNumber("--per-batch", value, 1);
                             perBatchGiven = true;
                         }});
        return table;
    }

    const char* const fromStage =
        "Runs from a copy of the stage directory (plugins.cfg, ogre.cfg, resources.cfg, media).\n";

    OptionTable benchOptionTable(BenchOptions& options, bool& perBatchGiven)
    {
        OptionTable table{
            {"--tuned", "a|b|c",
             "dynamic variants: (a) one quaternion per frame, parent marked once;\n"
             "(b) (a) split over the CPUs; (c) no scene node per cube",
             [&options](const std::string& value) {
                 // The length is tested first, so an empty value is refused before its first
                 // character is read, and "ab" does not pass as a.
                 if (value.size() != 1 || value[0] < 'a' || value[0] > 'c')
                     throw UsageError("--tuned takes a, b or c, not '" + value + "'");
                 options.tuning = value[0];
             }},
            {"--filtering", "bilinear|trilinear|anisotropic", "the texture filtering that T chooses (default bilinear)",
             [&options](const std::string& value) {
                 options.filteringPresses = parseState("--filtering", value, filteringNames);
             }},
            {"--polygon", "solid|wireframe|points", "the polygon mode that R chooses (default solid)",
             [&options](const std::string& value) {
                 options.polygonPresses = parseState("--polygon", value, polygonNames);
             }}};
        const OptionTable engine = engineOptionTable(options, perBatchGiven, "in static variants only");
        // The engine's entries go in front of this program's own. Copying them is harmless, since
        // the copied callbacks still refer to the caller's options and not to the local table.
        table.insert(table.begin(), engine.begin(), engine.end());
        return table;
    }

    OptionTable plainFieldOptionTable(PlainFieldOptions& options, bool& perBatchGiven)
    {
        OptionTable table{{"--scene", "dynamic|static|still",
                           "dynamic: every cube rolled every frame, as in the dynamic builds (default);\n"
                           "static: still cubes in batches marked static, as in v1_static;\n"
                           "still: still cubes in dynamic batches, as v2_static's on this engine",
                           [&options](const std::string& value) {
                               // Matching through sceneName keeps the accepted words equal to the
                               // ones it returns. A new BareScene value must be added to this list
                               // as well, or it cannot be chosen.
                               for (BareScene known : {BareScene::Rolled, BareScene::StaticBatches, BareScene::Still})
                                   if (value == sceneName(known))
                                   {
                                       options.scene = known;
                                       return;
                                   }
                               throw UsageError("--scene takes dynamic, static or still, not '" + value + "'");
                           }}};
        const OptionTable engine = engineOptionTable(options.run, perBatchGiven, "with still cubes only");
        table.insert(table.end(), engine.begin(), engine.end());
        return table;
    }
}

BenchOptions parseBenchOptions(const std::vector<std::string>& arguments, bool cubesRoll)
{
    BenchOptions options;
    bool perBatchGiven = false;
    options.helpRequested = parseCommandLine(arguments, benchOptionTable(options, perBatchGiven));
    // Tested before checkField, so a static variant given --tuned hears about its motion first,
    // whatever technique was named with it.
    if (options.tuning && !cubesRoll)
        throw UsageError("--tuned needs a dynamic variant: the cubes of this one never move");
    checkField(options, perBatchGiven, cubesRoll, variantChoice);
    return options;
}

bool BenchOptions::deliverableField() const
{
    // Compares values, not what was typed: an explicit --per-batch 100 still counts as the
    // deliverable's field, while 50 does not. The tuning is not part of the test.
    return side == FieldLayout::side && technique == &defaultFieldTechnique() &&
           perBatch == int(FieldLayout::instancesPerBatch) && frameStep == 0;
}

std::string benchUsage(const std::string& program)
{
    // Only gives the table's callbacks something to refer to; nothing is read back from it.
    BenchOptions options;
    bool perBatchGiven = false;
    return usageText(program, fromStage, benchOptionTable(options, perBatchGiven));
}

PlainFieldOptions parsePlainFieldOptions(const std::vector<std::string>& arguments)
{
    PlainFieldOptions options;
    bool perBatchGiven = false;
    options.run.helpRequested = parseCommandLine(arguments, plainFieldOptionTable(options, perBatchGiven));
    // Whether the cubes roll is known only once --scene has been parsed; static and still both
    // count as not rolling, so either allows static geometry and rules out --step.
    checkField(options.run, perBatchGiven, options.scene == BareScene::Rolled, sceneChoice);
    return options;
}

std::string plainFieldUsage(const std::string& program)
{
    PlainFieldOptions options;
    bool perBatchGiven = false;
    const std::string about =
        "The stress test's field on the bare engine: no overlay, no input, no checks of the scene's media.\n";
    return usageText(program, about + fromStage, plainFieldOptionTable(options, perBatchGiven));
}

std::string sceneName(BareScene scene)
{
    // Without a default label, compilers that check enum switches can point out a new scene that
    // has no case. Still leaves the switch for the final return, which gives every path a value.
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
