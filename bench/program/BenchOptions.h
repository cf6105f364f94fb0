// The benchmark programs' command lines: run lengths, outputs, the tuned motion and the field of
// the stress test's benchmark and the scene of the bare-engine program, checked before the engine
// starts so that a bad request costs nothing.
#pragma once

#include "FieldLayout.h"
#include "FieldTechnique.h"
#include "ViewOptions.h"

#include <stdexcept>
#include <string>
#include <vector>

struct BenchOptions
{
    int warmupFrames = 30;
    int measuredFrames = 300;
    // Empty: no record file, no screenshot.
    std::string jsonPath;
    std::string screenshotPath;
    // 0 for the deliverable's own motion, else 'a', 'b' or 'c'.
    char tuning = 0;
    // Threads of the tuned motion (b); 0: one per usable CPU. Not on the command line.
    int motionThreads = 0;
    // The texture filtering and polygon mode that T and R choose: presses of each from the start
    // state (bilinear, solid), 0 to 2.
    int filteringPresses = 0;
    int polygonPresses = 0;
    bool helpRequested = false;

    // The field: side x side cubes drawn by one technique, perBatch instances to a batch.
    int side = FieldLayout::side;
    const FieldTechnique* technique = &defaultFieldTechnique();
    int perBatch = int(FieldLayout::instancesPerBatch);
    // Seconds each frame rolls the cubes by in place of the frame's own time; 0 for its own.
    double frameStep = 0;
    // Where the camera looks from, and the window's size.
    ViewOptions views;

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

// A request that cannot be run; what() names the option or path at fault.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A technique that this render system cannot draw, with the engine's reason; never measured.
class TechniqueRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
