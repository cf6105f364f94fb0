// The stress test's start-up steps on the bare engine, for the engine's own share of their cost:
// root and plug-ins, window, resources, the same 62,500-cube field, one frame. No framework, no
// input library, no overlay. Runs from a copy of the stage directory, writes PlainField.log and
// prints its figures in milliseconds as one JSON object.
//
//   kestrin_plain_field [--static-batches]
#include "BenchClock.h"
#include "ProcessFacts.h"

#include <Ogre.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
    using namespace Ogre;

    const int fieldSide = 250;
    const Real cubeSpacing = 0.5f;
    const Real cubeScale = 0.2f;

    void addResourceLocations()
    {
        ConfigFile config;
        config.load("resources.cfg", "\t:=", true);
        for (const auto& [group, settings] : config.getSettingsBySection())
            for (const auto& [type, location] : settings)
                ResourceGroupManager::getSingleton().addResourceLocation(location, type, group);
        ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }

    void buildField(SceneManager* sceneManager, Camera* camera, bool staticBatches)
    {
        sceneManager->setAmbientLight(ColourValue(0.1f, 0.1f, 0.1f));
        Light* light = sceneManager->createLight();
        light->setType(Light::LT_DIRECTIONAL);
        light->setDiffuseColour(ColourValue::White);
        light->setSpecularColour(ColourValue::White);
        camera->setNearClipDistance(0.1f);
        camera->setFarClipDistance(300.0f);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // The stress test sets these on the unattached light and camera themselves; so does this.
        light->setDirection(Vector3(1, -1, -1).normalisedCopy());
        camera->setPosition(Vector3(0, 1, -1));
        camera->lookAt(Vector3(0, 0, 0));
#pragma GCC diagnostic pop

        InstanceManager* manager = sceneManager->createInstanceManager(
            "CubeMgr", "Cube_d.mesh", ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME,
            InstanceManager::HWInstancingBasic, 100, 24, 0);
        SceneNode* root = sceneManager->getRootSceneNode();
        for (int i = 0; i < fieldSide; ++i)
        {
            for (int j = 0; j < fieldSide; ++j)
            {
                InstancedEntity* cube =
                    manager->createInstancedEntity("Examples/Instancing/HWBasic/Cube");
                SceneNode* node = root->createChildSceneNode();
                node->attachObject(cube);
                node->setPosition(Vector3(i * cubeSpacing, 0, j * cubeSpacing));
                node->scale(Vector3(cubeScale, cubeScale, cubeScale));
            }
        }
        if (staticBatches)
            manager->setBatchesAsStaticAndUpdate(true);
    }
}

int main(int argc, char** argv)
{
    // Counted as in the benchmark: from the kernel's start of the process, so that what loading
    // the libraries costs shows on both sides.
    const double processStart = ProcessFacts::ageMs();
    const bool staticBatches = argc == 2 && std::strcmp(argv[1], "--static-batches") == 0;
    if (argc > 2 || (argc == 2 && !staticBatches))
    {
        std::fprintf(stderr, "usage: %s [--static-batches]\n", argv[0]);
        return 2;
    }
    try
    {
        const BenchClock::time_point begins = BenchClock::now();
        // Standard output carries only the figures.
        LogManager logs;
        logs.createLog("PlainField.log", true, false);
        Root root("plugins.cfg", "ogre.cfg", "");
        const BenchClock::time_point rootMade = BenchClock::now();
        if (!root.restoreConfig())
            OGRE_EXCEPT(Exception::ERR_INVALID_STATE, "no valid ogre.cfg in the working directory",
                        "kestrin_plain_field");
        RenderWindow* window = root.initialise(true, "Kestrin plain field");
        const BenchClock::time_point windowMade = BenchClock::now();

        SceneManager* sceneManager = root.createSceneManager();
        Camera* camera = sceneManager->createCamera("PlainCam");
        Viewport* viewport = window->addViewport(camera);
        viewport->setBackgroundColour(ColourValue(0.241f, 0.241f, 0.241f));
        camera->setAspectRatio(Real(viewport->getActualWidth()) / Real(viewport->getActualHeight()));
        TextureManager::getSingleton().setDefaultNumMipmaps(5);
        addResourceLocations();
        const BenchClock::time_point resourcesReady = BenchClock::now();

        buildField(sceneManager, camera, staticBatches);
        const BenchClock::time_point fieldBuilt = BenchClock::now();
        root.renderOneFrame();
        const BenchClock::time_point firstFrameDone = BenchClock::now();

        const nlohmann::ordered_json figures = {
            {"process_start", processStart},
            {"root_and_plugins", msBetween(begins, rootMade)},
            {"window", msBetween(rootMade, windowMade)},
            {"resources", msBetween(windowMade, resourcesReady)},
            {"field", msBetween(resourcesReady, fieldBuilt)},
            {"first_frame", msBetween(fieldBuilt, firstFrameDone)},
            {"total", processStart + msBetween(begins, firstFrameDone)},
        };
        std::cout << figures.dump() << std::endl;
    }
    catch (const Exception& e)
    {
        std::fprintf(stderr, "%s\n", e.getFullDescription().c_str());
        return 1;
    }
    return 0;
}
