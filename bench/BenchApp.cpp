/*
 * Measures one run of the stress test from inside its process, by wrapping the application's
 * start-up steps in clock readings. measure() drives it: start-up, first frame, warm-up, measured
 * frames, then an optional comparison of rolls and the closing figures. The overridden steps fill
 * the shared startup record and set rootMade and lister, which measure() reads once startUp() has
 * returned. A frame that ends the loop early throws, so figures from a cut-off run are not
 * returned.
 */
#include "BenchApp.h"

#include "ProcessFacts.h"
#include "SceneMode.h"

#include <Ogre.h>

BenchApp::BenchApp(const BenchOptions& options, BenchClock::time_point mainEntered,
                   double processStartMs)
    : options(options), mainEntered(mainEntered)
{
    startup.processStart = processStartMs;
}

void BenchApp::addResourceLocations()
{
    // Taken before the base class adds the locations, so that work counts towards
    // resourcesAndOverlay, which measure() reckons from rootMade.
    rootMade = BenchClock::now();
    startup.rootAndPlugins = msBetween(mainEntered, rootMade);
    KestrinApp::addResourceLocations();
}

bool BenchApp::chooseConfiguration()
{
    // The configuration dialog would wait for a person; a benchmark needs the saved settings.
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE,
                "the benchmark needs a valid ogre.cfg in its working directory (" + resourcePath +
                    "ogre.cfg); copy the stage directory's",
                "BenchApp::chooseConfiguration");
}

// The saved settings are read and checked once, as the deliverable reads them.
bool BenchApp::configureRenderSystem()
{
    const BenchClock::time_point begins = BenchClock::now();
    const bool configured = KestrinApp::configureRenderSystem();
    startup.window = msBetween(begins, BenchClock::now());
    return configured;
}

void BenchApp::buildScene()
{
    const BenchClock::time_point begins = BenchClock::now();
    KestrinApp::buildScene();
    startup.field = msBetween(begins, BenchClock::now());
}

void BenchApp::setupFrameListener()
{
    if (options.tuning)
    {
        const BenchClock::time_point begins = BenchClock::now();
        // A motionThreads of 0 stands for as many threads as there are usable CPUs.
        const int threads = options.motionThreads ? options.motionThreads : ProcessFacts::usableCpus();
        motion = makeFieldMotion(options.tuning, sceneManager, instances, threads);
        startup.tuningSetup = msBetween(begins, BenchClock::now());
    }
    // Without tuning motion is still empty, so the lister gets null and keeps the deliverable's
    // roll.
    lister = new BenchLister(window, camera, &instances, motion.get());
    frameListener = lister;
    root->addFrameListener(frameListener);
}

void BenchApp::renderFrame()
{
    // The listener ends the loop only for a closed window or a quit key.
    if (!root->renderOneFrame())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE,
                    "the render window was closed or a quit key pressed before the benchmark's "
                    "frames were done",
                    "BenchApp::renderFrame");
}

BenchFigures BenchApp::measure()
{
    BenchFigures figures;
    if (!startUp())
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "start-up did not finish",
                    "BenchApp::measure");
    const BenchClock::time_point startUpEnds = BenchClock::now();
    // Window, field and tuning set-up lie inside this span and have figures of their own, so they
    // are taken out. With 900 ms in all, 200 for the window, 500 for the field and no tuning, 200
    // ms remain.
    startup.resourcesAndOverlay = msBetween(rootMade, startUpEnds) - startup.window -
                                  startup.field - startup.tuningSetup;
    renderFrame();
    startup.firstFrame = msBetween(startUpEnds, BenchClock::now());
    // The parts join without gap or overlap, so the sum is processStart plus the time from
    // mainEntered to the end of the first frame.
    startup.execToFirstFrame = startup.processStart + startup.rootAndPlugins + startup.window +
                               startup.resourcesAndOverlay + startup.field + startup.tuningSetup +
                               startup.firstFrame;
    figures.startup = startup;

    for (int i = 0; i < options.warmupFrames; ++i)
        renderFrame();
    figures.warmupFrames = options.warmupFrames;
    window->resetStatistics();
    // Throws away the warm-up's sums; like the statistics reset above, it makes the figures start
    // at the first measured frame.
    lister->takeStages();

    const double cpuBefore = ProcessFacts::cpuMs();
    figures.frameMs.reserve(size_t(options.measuredFrames));
    for (int i = 0; i < options.measuredFrames; ++i)
    {
        const BenchClock::time_point begins = BenchClock::now();
        renderFrame();
        figures.frameMs.push_back(msBetween(begins, BenchClock::now()));
    }
    figures.cpuMsPerFrame = (ProcessFacts::cpuMs() - cpuBefore) / options.measuredFrames;
    // Stages, statistics and screenshot are taken before compareRoll(), whose extra frames would
    // otherwise enter them.
    figures.stages = lister->takeStages();
    figures.engineStats = window->getStatistics();
    if (!options.screenshotPath.empty())
        window->writeContentsToFile(options.screenshotPath);

    figures.rollComparison = compareRoll();
    figures.peakRssKb = ProcessFacts::peakRssKb();
    figures.renderSystem = root->getRenderSystem()->getName();
    figures.glRenderer = root->getRenderSystem()->getCapabilities()->getDeviceName();
    // The first cube's batch speaks for the whole field; an empty field counts as not static.
    figures.batchesStatic = !instances.empty() && instances.front()->_getOwner()->isStatic();
    return figures;
}

// After the measured frames, so that their times hold the deliverable's work alone.
std::optional<RollComparison> BenchApp::compareRoll()
{
    // There is no roll to compare when the cubes stand still or a tuned motion replaces it.
    // Otherwise as many frames again as were measured are drawn.
    if (staticScene || options.tuning)
        return std::nullopt;
    lister->startRollComparison();
    for (int i = 0; i < options.measuredFrames; ++i)
        renderFrame();
    return lister->finishRollComparison();
}
