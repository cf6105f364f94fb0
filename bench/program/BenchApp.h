// The stress test as the deliverable builds it, started and run for a fixed number of frames
// with a stopwatch on every start-up step and every frame.
#pragma once

#include "BatchBoundsFlush.h"
#include "BenchClock.h"
#include "BenchLister.h"
#include "BenchOptions.h"
#include "DrawnCubeCount.h"
#include "FieldView.h"
#include "KestrinApp.h"
#include "TunedMotion.h"

#include <OgreRenderTarget.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct StartupTimes
{
    // From the process's start (StartClock.h: its exec, or the kernel's record of its fork) to main.
    double processStart = 0;
    // From main to the first hook after the root is made: the root and its plug-ins.
    double rootAndPlugins = 0;
    double window = 0;
    // Scene manager, camera, viewport, resource groups (overlay scripts and fonts among them)
    // and the frame listener with its input devices.
    double resourcesAndOverlay = 0;
    double field = 0;
    // Making the field ready for a tuned motion; 0 for the deliverable's.
    double tuningSetup = 0;
    double firstFrame = 0;
    // The sum of the above: process start to the first frame swapped on screen.
    double execToFirstFrame = 0;
};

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
    StartupTimes startup;
    int warmupFrames = 0;
    std::vector<double> frameMs;
    // Summed over the measured frames.
    FrameStages stages;
    // The deliverable's roll beside a plain pass of the same calls, as many frames as measured
    // ones; empty where the deliverable's roll does not run (a still field, a tuned motion).
    std::optional<RollComparison> rollComparison;
    Ogre::RenderTarget::FrameStats engineStats{};
    double cpuMsPerFrame = 0;
    long peakRssKb = 0;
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
    // mainEntered: when main began, for the start-up figures.
    BenchApp(const BenchOptions& options, BenchClock::time_point mainEntered, double processStartMs);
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
    const BenchClock::time_point mainEntered;
    StartupTimes startup;
    BenchClock::time_point rootMade;
    std::unique_ptr<FieldMotion> motion;
    FieldFacts field;
    FieldView view;
    // The cubes' nodes when they are plain entities.
    std::vector<Ogre::SceneNode*> entityNodes;
    BenchLister* lister = nullptr;
    std::unique_ptr<BatchBoundsFlush> boundsFlush;
    std::unique_ptr<DrawnCubeCount> cubeCount;
};
