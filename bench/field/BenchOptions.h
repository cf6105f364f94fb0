// The benchmark programs' command lines: run lengths, outputs, the tuned motion and the field of
// the stress test's benchmark and the scene of the bare-engine program, checked before the engine
// starts so that a bad request costs nothing.
#pragma once

#include "FieldLayout.h"
#include "field/FieldTechnique.h"
#include "run/CommonOptions.h"

#include <string>
#include <vector>

// The engine programs' options: those of every benchmark program, the technique that draws the
// field and its batch size, and the benchmark program's own.
struct BenchOptions : CommonOptions
{
    // 0 for the deliverable's own motion, else 'a', 'b' or 'c'.
    char tuning = 0;
    // Threads of the tuned motion (b); 0: one per usable CPU. Not on the command line.
    int motionThreads = 0;
    // The texture filtering and polygon mode that T and R choose: presses of each from the start
    // state (bilinear, solid), 0 to 2.
    int filteringPresses = 0;
    int polygonPresses = 0;

    // The field: side x side cubes drawn by one technique, perBatch instances to a batch.
    const FieldTechnique* technique = &defaultFieldTechnique();
    int perBatch = int(FieldLayout::instancesPerBatch);

    // True when the field is the deliverable's own, built by its own code.
    bool deliverableField() const;
};

// The bare engine's scene, matched to a deliverable's.
enum class BareScene
{
    // Every cube rolled every frame, as in the dynamic builds.
    Rolled,
    // The cubes never move and their batches are marked static, as in v1_static.
    StaticBatches,
    // The cubes never move in batches left dynamic, as v2_static's are on this engine.
    Still,
};

struct PlainFieldOptions
{
    BenchOptions run;
    BareScene scene = BareScene::Rolled;
};

// Tuned motions replace the roll, so they exist only where the cubes roll.
BenchOptions parseBenchOptions(const std::vector<std::string>& arguments, bool cubesRoll);

std::string benchUsage(const std::string& program);

// The names --filtering and --polygon take, in the order the keys step through them.
extern const char* const filteringNames[3];
extern const char* const polygonNames[3];

PlainFieldOptions parsePlainFieldOptions(const std::vector<std::string>& arguments);

std::string plainFieldUsage(const std::string& program);

// "dynamic", "static" or "still", as --scene takes it.
std::string sceneName(BareScene scene);
