// The bare-engine row of the compare: the stress test's scene on OGRE alone, with nothing of the
// stress test's own: no framework, no overlay or font, no input library, no start-up checks but
// the look at what stands where its files belong.
// Root and plug-ins, window, resources, the same 62,500-cube field under the same light and
// camera, the deliverable's per-frame roll where its scene rolls; then warm-up and measured frames,
// timed as the stress test's benchmark times its own. The field, view and window can differ from
// the deliverable's as the benchmark program's can. Runs from a copy of the stage directory,
// writes PlainField.log, prints a line of figures and, with --json, writes one record.
//
//   kestrin_plain_field [--scene dynamic|static|still] [--warmup N] [--frames N] [--json FILE]
//                       [--screenshot FILE.png] [--side N] [--technique NAME] [--per-batch K]
//                       [--step SECONDS] [--view fixed|whole|partial] [--share S] [--window WxH]
#include "FieldLayout.h"
#include "FileKindCheck.h"
#include "field/BatchBoundsFlush.h"
#include "field/BenchOptions.h"
#include "field/DrawnCubeCount.h"
#include "field/FieldBuild.h"
#include "field/FramePicture.h"
#include "field/ViewCamera.h"
#include "records/OutputFiles.h"
#include "records/RunRecord.h"
#include "run/MeasuredRun.h"
#include "run/ProgramMain.h"

#include <Ogre.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
    using namespace Ogre;
    using Json = nlohmann::ordered_json;

    void addResourceLocations()
    {
        ConfigFile config;
        config.load("resources.cfg", "\t:=", true);
        for (const auto& [group, settings] : config.getSettingsBySection())
            for (const auto& [type, location] : settings)
                ResourceGroupManager::getSingleton().addResourceLocation(location, type, group);
        // The engine would wait on a pipe among the files it parses.
        Kestrin::checkResourceLocationFiles();
        ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }

    void setUpView(SceneManager* sceneManager, Camera* camera)
    {
        const float ambient = FieldLayout::ambientGrey;
        sceneManager->setAmbientLight(ColourValue(ambient, ambient, ambient));
        Light* light = sceneManager->createLight();
        light->setType(Light::LT_DIRECTIONAL);
        light->setDiffuseColour(ColourValue::White);
        light->setSpecularColour(ColourValue::White);
        camera->setNearClipDistance(FieldLayout::nearClip);
        camera->setFarClipDistance(FieldLayout::farClip);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // The stress test sets these on the unattached light and camera themselves; so does this.
        light->setDirection(Vector3(FieldLayout::lightDirection.data()).normalisedCopy());
        camera->setPosition(Vector3(FieldLayout::eye.data()));
        camera->lookAt(Vector3(FieldLayout::target.data()));
#pragma GCC diagnostic pop
    }

    // Cube (i, j) stands at (i * spacing, 0, j * spacing), so the field starts at the origin and
    // grows along positive x and z. The node comes back empty for the caller to attach a cube to.
    SceneNode* placeCube(SceneManager* sceneManager, int i, int j)
    {
        SceneNode* node = sceneManager->getRootSceneNode()->createChildSceneNode();
        node->setPosition(Vector3(i * FieldLayout::spacing, 0, j * FieldLayout::spacing));
        node->scale(Vector3(FieldLayout::scale, FieldLayout::scale, FieldLayout::scale));
        return node;
    }

    struct PlainField
    {
        // Every cube that has a node of its own, in creation order.
        std::vector<MovableObject*> cubes;
        // Instanced techniques only.
        InstanceManager* manager = nullptr;
        long batches = 0;
        double instancesPerBatch = 0;
    };

    PlainField buildField(SceneManager* sceneManager, const PlainFieldOptions& options)
    {
        const BenchOptions& run = options.run;
        const FieldTechnique& technique = *run.technique;
        PlainField field;
        const long cubes = long(run.side) * run.side;
        if (technique.kind == FieldTechnique::StaticGeometry)
        {
            field.batches = buildStaticGeometry(*sceneManager, technique, run.side);
            field.instancesPerBatch = double(cubes) / double(field.batches);
            return field;
        }
        field.cubes.reserve(size_t(cubes));
        InstanceManager* manager = nullptr;
        if (technique.kind == FieldTechnique::Instanced)
        {
            fitMatrixArray(technique, run.perBatch);
            manager = sceneManager->createInstanceManager(
                "CubeMgr", FieldLayout::mesh, ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME,
                technique.instancing, size_t(run.perBatch), technique.managerFlags, 0);
            // The deliverable's own batches are within the limit; the compare's bare rows start as
            // they always did.
            if (&technique != &defaultFieldTechnique() || run.perBatch != int(FieldLayout::instancesPerBatch))
                checkBatchLimit(*manager, technique, run.perBatch);
        }
        for (int i = 0; i < run.side; ++i)
            for (int j = 0; j < run.side; ++j)
            {
                MovableObject* cube = nullptr;
                if (manager)
                    cube = manager->createInstancedEntity(technique.material);
                else
                {
                    Entity* entity = sceneManager->createEntity(FieldLayout::mesh);
                    entity->setMaterialName(technique.material);
                    cube = entity;
                }
                placeCube(sceneManager, i, j)->attachObject(cube);
                field.cubes.push_back(cube);
            }
        if (!manager)
        {
            field.batches = cubes;
            field.instancesPerBatch = 1;
            return field;
        }
        if (options.scene == BareScene::StaticBatches)
            manager->setBatchesAsStaticAndUpdate(true);
        field.manager = manager;
        field.batches = batchesOf(*manager);
        field.instancesPerBatch = run.perBatch;
        return field;
    }

    // The deliverable's roll, the same walk from each entity to its node, timed; by the frame's
    // own time, or by the fixed step.
    class Roll : public FrameListener
    {
    public:
        // The list is held by reference, so the field must outlive the listener; run declares the
        // field first for that reason.
        Roll(const std::vector<MovableObject*>& cubes, double step) : cubes(cubes), step(Real(step)) {}

        bool frameStarted(const FrameEvent& evt) override
        {
            const BenchClock::time_point begins = BenchClock::now();
            // The angle is in radians. A positive step turns every cube by the same amount each
            // frame, so a run can be repeated exactly; otherwise the cubes turn one radian per
            // second, 0.016 for a 16 ms frame.
            const Radian angle(step > 0 ? step : evt.timeSinceLastFrame);
            for (MovableObject* cube : cubes)
                cube->getParentNode()->roll(angle, Node::TS_LOCAL);
            // Adds up over frames until run sets it back to zero after the warm-up.
            totalMs += msBetween(begins, BenchClock::now());
            return true;
        }

        double totalMs = 0;

    private:
        const std::vector<MovableObject*>& cubes;
        const Real step;
    };

    std::string label(BareScene scene)
    {
        // Indexed by the enum's value, so the texts must stay in the order in which BareScene
        // declares its scenes.
        const char* kinds[] = {"cubes rolled", "still cubes, static batches", "still cubes, dynamic batches"};
        return std::string("bare engine: same scene, no overlay, no input (") + kinds[int(scene)] + ")";
    }

    Json run(const PlainFieldOptions& options, StartupSplit& startup)
    {
        // A pipe or a folder where the engine opens its log or configuration would hold or loop it.
        Kestrin::checkLogFile("PlainField.log");
        for (const char* file : {"plugins.cfg", "ogre.cfg", "resources.cfg"})
            Kestrin::checkConfigFile(file);
        // Standard output carries only the figures.
        LogManager logs;
        logs.createLog("PlainField.log", true, false);
        // Listeners of the scene manager, made before the root so that they outlive it.
        std::optional<BatchBoundsFlush> boundsFlush;
        std::optional<DrawnCubeCount> cubeCount;
        Root root("plugins.cfg", "ogre.cfg", "");
        startup.endStage("root_and_plugins");
        if (!root.restoreConfig())
            OGRE_EXCEPT(Exception::ERR_INVALID_STATE, "no valid ogre.cfg in the working directory",
                        "kestrin_plain_field");
        if (const std::optional<WindowSize> size = options.run.views.window)
            root.getRenderSystem()->setConfigOption("Video Mode", std::to_string(size->width) + " x " +
                                                                      std::to_string(size->height));
        RenderWindow* window = root.initialise(true, "Kestrin plain field");
        startup.endStage("window");

        SceneManager* sceneManager = root.createSceneManager();
        Camera* camera = sceneManager->createCamera("PlainCam");
        Viewport* viewport = window->addViewport(camera);
        const float background = FieldLayout::backgroundGrey;
        viewport->setBackgroundColour(ColourValue(background, background, background));
        camera->setAspectRatio(Real(viewport->getActualWidth()) / Real(viewport->getActualHeight()));
        TextureManager::getSingleton().setDefaultNumMipmaps(5);
        addResourceLocations();
        startup.endStage("resources");

        setUpView(sceneManager, camera);
        const PlainField field = buildField(sceneManager, options);
        const FieldView view = makeFieldView(options.run.views.view, options.run.side, viewport->getActualWidth(),
                                             viewport->getActualHeight());
        if (view.kind != ViewKind::Fixed)
            placeCamera(*camera, view);
        Roll roll(field.cubes, options.run.frameStep);
        if (options.scene == BareScene::Rolled)
        {
            root.addFrameListener(&roll);
            if (field.manager && options.run.technique->needsBoundsFlush)
                sceneManager->addListener(&boundsFlush.emplace(*field.manager));
        }
        sceneManager->addRenderQueueListener(&cubeCount.emplace(*root.getRenderSystem(), FieldLayout::mesh));
        startup.endStage("field");

        const MeasuredRun measured = measureRun(startup, {options.run.warmupFrames, options.run.measuredFrames},
                                                [&root] { root.renderOneFrame(); }, [&roll] { roll.totalMs = 0; });
        const double frames = double(options.run.measuredFrames);
        const RenderTarget::FrameStats stats = window->getStatistics();
        const long cubesDrawn = cubeCount->cubes();
        if (!options.run.screenshotPath.empty())
            writeFramePicture(*window, options.run.screenshotPath);
        root.removeFrameListener(&roll);

        Json record{{"kind", "plain_field_record"},
                    {"schema_version", 1},
                    {"variant", "bare_" + sceneName(options.scene)},
                    {"tuning", nullptr},
                    {"label", label(options.scene)},
                    {"program", "kestrin_plain_field"},
                    {"scene", sceneName(options.scene)},
                    {"field",
                     {{"side", options.run.side},
                      {"cubes", long(options.run.side) * options.run.side},
                      {"technique", options.run.technique->name},
                      {"material", options.run.technique->material},
                      {"instances_per_batch", std::round(field.instancesPerBatch * 1e3) / 1e3},
                      {"batches", field.batches},
                      {"cubes_roll", options.scene == BareScene::Rolled},
                      {"frame_step_s", options.run.frameStep > 0 ? Json(options.run.frameStep) : Json(nullptr)}}},
                    {"engine", {{"version", engineVersion()}}},
                    {"render_system", root.getRenderSystem()->getName()},
                    {"gl_renderer", root.getRenderSystem()->getCapabilities()->getDeviceName()}};
        record.update(commonFigures(measured, startup));
        record["frame_stages_ms"] = {
            {"roll", options.scene == BareScene::Rolled ? Json(roundedMs(roll.totalMs / frames)) : Json(nullptr)}};
        record.update(viewFigures(view, cubesInView(view, options.run.side), cubesDrawn, stats.triangleCount,
                                  stats.batchCount, int(window->getWidth()), int(window->getHeight())));
        return record;
    }
}

int main(int argc, char** argv)
{
    PlainFieldOptions options;
    return runBenchProgram(
        argc, argv, plainFieldUsage,
        [&](const std::vector<std::string>& arguments) {
            options = parsePlainFieldOptions(arguments);
            return options.run.helpRequested;
        },
        [&](StartupSplit& startup) {
            const Json record = run(options, startup);
            std::cout << record["label"].get<std::string>() << ": exec to first frame "
                      << record["startup_ms"]["exec_to_first_frame"] << " ms, median frame "
                      << record["frame_ms"]["median"] << " ms over " << options.run.measuredFrames
                      << " frames" << std::endl;
            if (!options.run.jsonPath.empty())
                publishOutput("the record", options.run.jsonPath, record.dump(1) + "\n");
        });
}
