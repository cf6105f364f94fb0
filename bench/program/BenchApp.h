// The stress test as the deliverable builds it, started and run for a fixed number of frames
// with a stopwatch on every start-up step and every frame.
#pragma once

#include "KestrinApp.h"
#include "field/BatchBoundsFlush.h"
#include "field/BenchOptions.h"
#include "field/DrawnCubeCount.h"
#include "program/BenchLister.h"
#include "records/BenchClock.h"
#include "run/MeasuredRun.h"
#include "tuned/TunedMotion.h"
#include "views/FieldView.h"

#include <OgreRenderTarget.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the field holds and how it is drawn.
struct FieldFacts
{
    int side = 0;
    long cubes = 0;
    std::string technique;
    std::string material;
    // Cubes per draw the technique was given (1 for entities); static geometry: cubes per batch.
    double instancesPerBatch = 0;
    // Instance batches, entities or static-geometry batches made.
    long batches = 0;
    bool cubesRoll = false;
    // Seconds of roll per frame when fixed, else 0.
    double frameStep = 0;
};

struct BenchFigures
{
    FieldFacts field;
    MeasuredRun run;
    // The figures every program's record carries alike, taken once the run is over.
    nlohmann::ordered_json common;
    // Summed over the measured frames.
    FrameStages stages;
    // The deliverable's roll beside a plain pass of the same calls, as many frames as measured
    // ones; empty where the deliverable's roll does not run (a still field, a tuned motion).
    std::optional<RollComparison> rollComparison;
    Ogre::RenderTarget::FrameStats engineStats{};
    std::string renderSystem;
    std::string glRenderer;
    bool batchesStatic = false;
    // What the camera looked at, the cubes in its frustum, and the window's size.
    FieldView view;
    long cubesInFrustum = 0;
    // In the last measured frame, by the engine's triangle count.
    long cubesDrawn = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    // The T and R states the frames were drawn in.
    std::string filtering;
    std::string polygonMode;
};

class BenchApp : public KestrinApp
{
public:
    // startup: the split so far, from the process's start to main's; the run adds its stages.
    BenchApp(const BenchOptions& options, const StartupSplit& startup);
    // The scene manager's listeners go before the engine root does.
    ~BenchApp() override;

    // Starts up, draws the first frame, the warm-up and the measured frames, writes the
    // screenshot the options ask for, then compares the roll with its plain baseline.
    BenchFigures measure();

protected:
    void addResourceLocations() override;
    bool configureRenderSystem() override;
    void buildScene() override;
    void setupFrameListener() override;

private:
    // Any field but the deliverable's: the technique, side and batch size of the options.
    void buildBenchField();
    long buildInstancedCubes(const FieldTechnique& technique);
    void buildEntities(const FieldTechnique& technique);
    void renderFrame();
    std::optional<RollComparison> compareRoll();

    const BenchOptions options;
    StartupSplit startup;
    std::unique_ptr<FieldMotion> motion;
    FieldFacts field;
    FieldView view;
    // The cubes' nodes when they are plain entities.
    std::vector<Ogre::SceneNode*> entityNodes;
    BenchLister* lister = nullptr;
    std::unique_ptr<BatchBoundsFlush> boundsFlush;
    std::unique_ptr<DrawnCubeCount> cubeCount;
};
