#include "program/BenchApp.h"

#include "FieldLayout.h"
#include "MaterialCheck.h"
#include "RenderWindowCreation.h"
#include "SavedConfiguration.h"
#include "SceneMode.h"
#include "field/FieldBuild.h"
#include "field/FramePicture.h"
#include "field/ViewCamera.h"
#include "records/ProcessFacts.h"
#include "tuned/NodeRoll.h"

#include <Ogre.h>

BenchApp::BenchApp(const BenchOptions& options, const StartupSplit& startup)
    : options(options), startup(startup)
{
}

BenchApp::~BenchApp()
{
    if (!sceneManager)
        return;
    if (boundsFlush)
        sceneManager->removeListener(boundsFlush.get());
    if (cubeCount)
        sceneManager->removeRenderQueueListener(cubeCount.get());
}

void BenchApp::addResourceLocations()
{
    // The first hook after the root is made.
    startup.endStage("root_and_plugins");
    KestrinApp::addResourceLocations();
}

// The saved settings are read and checked once, as the deliverable reads them; the window's size
// from the options goes in before the window is made.
bool BenchApp::configureRenderSystem()
{
    const BenchClock::time_point begins = BenchClock::now();
    // The configuration dialog would wait for a person; a benchmark needs the saved settings.
    if (!Kestrin::restoreSavedConfiguration(*root, resourcePath + "ogre.cfg"))
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE,
                    "the benchmark needs a valid ogre.cfg in its working directory (" + resourcePath +
                        "ogre.cfg); copy the stage directory's",
                    "BenchApp::configureRenderSystem");
    if (const std::optional<WindowSize> size = options.views.window)
        root->getRenderSystem()->setConfigOption("Video Mode", std::to_string(size->width) + " x " +
                                                                   std::to_string(size->height));
    window = Kestrin::createRenderWindow(*root);
    startup.addStage("window", msBetween(begins, BenchClock::now()));
    return true;
}

void BenchApp::buildScene()
{
    const BenchClock::time_point begins = BenchClock::now();
    if (options.deliverableField())
        KestrinApp::buildScene();
    else
        buildBenchField();
    cubeCount = std::make_unique<DrawnCubeCount>(*root->getRenderSystem(), FieldLayout::mesh);
    sceneManager->addRenderQueueListener(cubeCount.get());
    startup.addStage("field", msBetween(begins, BenchClock::now()));
    const Ogre::Viewport& viewport = *camera->getViewport();
    view = makeFieldView(options.views.view, options.side, viewport.getActualWidth(), viewport.getActualHeight());
    // The deliverable's camera stays as its own code placed it.
    if (view.kind != ViewKind::Fixed)
        placeCamera(*camera, view);

    field.side = options.side;
    field.cubes = long(options.side) * options.side;
    field.technique = options.technique->name;
    field.material = options.technique->material;
    field.cubesRoll = !staticScene;
    field.frameStep = options.frameStep;
    if (options.deliverableField())
    {
        field.instancesPerBatch = options.perBatch;
        field.batches = (field.cubes + options.perBatch - 1) / options.perBatch;
    }
}

void BenchApp::buildBenchField()
{
    EngineInterface::beginScene(sceneManager);
    setUpView();
    checkCubeMesh();
    const FieldTechnique& technique = *options.technique;
    fitMatrixArray(technique, options.perBatch);
    try
    {
        checkCubeMaterial(technique.material);
    }
    catch (const Ogre::ItemIdentityException&)
    {
        // A missing material is a broken install, not a limit of the render system.
        throw;
    }
    catch (const Ogre::Exception& e)
    {
        // Never measured: a technique that draws nothing would look fast.
        throw TechniqueRefused("--technique " + std::string(technique.name) +
                               ": this render system cannot draw it: " + e.getDescription());
    }
    switch (technique.kind)
    {
    case FieldTechnique::Instanced:
        field.batches = buildInstancedCubes(technique);
        field.instancesPerBatch = options.perBatch;
        break;
    case FieldTechnique::Entities:
        buildEntities(technique);
        field.batches = long(entityNodes.size());
        field.instancesPerBatch = 1;
        break;
    case FieldTechnique::StaticGeometry:
        field.batches = buildStaticGeometry(*sceneManager, technique, options.side);
        field.instancesPerBatch = double(options.side) * options.side / double(field.batches);
        break;
    }
}

long BenchApp::buildInstancedCubes(const FieldTechnique& technique)
{
    using namespace Ogre;
    InstanceManager* manager = sceneManager->createInstanceManager(
        "CubeMgr", FieldLayout::mesh, ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME,
        technique.instancing, size_t(options.perBatch), technique.managerFlags, 0);
    Kestrin::checkInstancingPasses(MaterialManager::getSingleton().getByName(technique.material));
    checkBatchLimit(*manager, technique, options.perBatch);
    buildInstancedField(manager, technique.material, options.side);
    if (staticScene)
        EngineInterface::finishStaticField(manager);
    else if (technique.needsBoundsFlush)
    {
        boundsFlush = std::make_unique<BatchBoundsFlush>(*manager);
        sceneManager->addListener(boundsFlush.get());
    }
    return batchesOf(*manager);
}

void BenchApp::buildEntities(const FieldTechnique& technique)
{
    entityNodes.reserve(size_t(options.side) * size_t(options.side));
    for (int i = 0; i < options.side; ++i)
    {
        for (int j = 0; j < options.side; ++j)
        {
            Ogre::Entity* cube = sceneManager->createEntity(FieldLayout::mesh);
            cube->setMaterialName(technique.material);
            entityNodes.push_back(placeCube(cube, i, j));
        }
    }
}

void BenchApp::setupFrameListener()
{
    // Making the field ready for a tuned motion; 0 for the deliverable's.
    double tuningSetupMs = 0;
    if (options.tuning)
    {
        const BenchClock::time_point begins = BenchClock::now();
        const int threads = options.motionThreads ? options.motionThreads : ProcessFacts::usableCpus();
        motion = makeFieldMotion(options.tuning, sceneManager, instances, threads);
        tuningSetupMs = msBetween(begins, BenchClock::now());
    }
    else if (!staticScene && (!entityNodes.empty() || options.frameStep > 0))
        motion = std::make_unique<NodeRoll>(entityNodes.empty() ? nodesOf(instances) : entityNodes,
                                            Ogre::Real(options.frameStep));
    lister = new BenchLister(window, camera, &instances, motion.get());
    frameListener = lister;
    root->addFrameListener(frameListener);
    startup.addStage("tuning_setup", tuningSetupMs);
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
    lister->pressStateKeys(options.filteringPresses, options.polygonPresses);
    figures.filtering = filteringNames[options.filteringPresses];
    figures.polygonMode = polygonNames[options.polygonPresses];
    // Scene manager, camera, viewport, resource groups (overlay scripts and fonts among them) and
    // the frame listener with its input devices: the rest of the start-up beside the window, the
    // field and the tuned motion's setup.
    startup.endStage("resources_and_overlay");
    figures.run = measureRun(startup, {options.warmupFrames, options.measuredFrames}, [this] { renderFrame(); },
                             [this] {
                                 window->resetStatistics();
                                 lister->takeStages();
                             });
    figures.cubesDrawn = cubeCount->cubes();
    figures.stages = lister->takeStages();
    figures.engineStats = window->getStatistics();
    if (!options.screenshotPath.empty())
        writeFramePicture(*window, options.screenshotPath);

    figures.rollComparison = compareRoll();
    figures.common = commonFigures(figures.run, startup);
    figures.renderSystem = root->getRenderSystem()->getName();
    figures.glRenderer = root->getRenderSystem()->getCapabilities()->getDeviceName();
    figures.batchesStatic = !instances.empty() && instances.front()->_getOwner()->isStatic();
    figures.field = field;
    figures.view = view;
    figures.cubesInFrustum = cubesInView(view, options.side);
    figures.windowWidth = int(window->getWidth());
    figures.windowHeight = int(window->getHeight());
    return figures;
}

// After the measured frames, so that their times hold the deliverable's work alone.
std::optional<RollComparison> BenchApp::compareRoll()
{
    // Only the deliverable's own field has the listener's roll to compare.
    if (staticScene || options.tuning || !options.deliverableField())
        return std::nullopt;
    // These frames run between start and finish and are not added to frameMs, so the comparison
    // lengthens the run without touching the frame times.
    lister->startRollComparison();
    for (int i = 0; i < options.measuredFrames; ++i)
        renderFrame();
    return lister->finishRollComparison();
}
