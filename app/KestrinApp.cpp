#include "KestrinApp.h"

#include "FieldLayout.h"
#include "KestrinLister.h"
#include "MaterialCheck.h"
#include "MeshFileCheck.h"
#include "SceneMode.h"

#include <Ogre.h>

KestrinApp::KestrinApp()
{
}

KestrinApp::~KestrinApp()
{
    // Only the list's storage is ours; the cubes go with the engine root in the base destructor.
    std::vector<Ogre::InstancedEntity*>().swap(instances);
}

void KestrinApp::setupFrameListener()
{
    frameListener = new KestrinLister(window, camera, &instances);
    root->addFrameListener(frameListener);
}

void KestrinApp::buildScene()
{
    using namespace Ogre;
    EngineInterface::beginScene(sceneManager);

    sceneManager->setAmbientLight(ColourValue(0.1f, 0.1f, 0.1f, 1.0f));
    camera->getViewport()->setBackgroundColour(ColourValue(0.241f, 0.241f, 0.241f, 1.0f));

    Light* light = sceneManager->createLight();
    light->setType(Light::LT_DIRECTIONAL);
    light->setDirection(Vector3(1, -1, -1).normalisedCopy());
    light->setDiffuseColour(ColourValue::White);
    light->setSpecularColour(ColourValue::White);
    EngineInterface::setLightVisibilityFlags(light);

    camera->setNearClipDistance(0.1f);
    camera->setFarClipDistance(300.0f);
    camera->setPosition(Vector3(0, 1, -1));
    camera->lookAt(Vector3(0, 0, 0));

    const String& anyGroup = ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;
    checkMeshFile(FieldLayout::mesh, anyGroup);
    checkMeshGeometry(MeshManager::getSingleton().load(FieldLayout::mesh, anyGroup));
    InstanceManager* manager = sceneManager->createInstanceManager(
        "CubeMgr", FieldLayout::mesh, anyGroup, InstanceManager::HWInstancingBasic,
        FieldLayout::instancesPerBatch, FieldLayout::managerFlags, 0);

    // Instanced entities of a missing material only draw a warning into the log and crash the
    // first frame; fail here instead, naming it.
    const String material = FieldLayout::material;
    const MaterialPtr cubeLook = MaterialManager::getSingleton().getByName(material);
    if (!cubeLook)
        OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND,
                    "Cannot find material " + material + " in any resource location",
                    "KestrinApp::buildScene");
    // A benchmark that draws no cubes must not run.
    checkMaterialDraws(cubeLook, root->getRenderSystem());
    checkInstancingPasses(cubeLook);
    instances.reserve(FieldLayout::side * FieldLayout::side);
    for (int i = 0; i < FieldLayout::side; ++i)
    {
        for (int j = 0; j < FieldLayout::side; ++j)
        {
            InstancedEntity* entity =
                EngineInterface::createInstancedEntity(manager, material, cubeMemoryType);
            SceneNode* root =
                EngineInterface::getRootSceneNode(sceneManager, EngineInterface::SCENE_DYNAMIC);
            SceneNode* node = EngineInterface::createChildSceneNode(root, cubeMemoryType);
            node->attachObject(entity);
            node->setPosition(Vector3(i * FieldLayout::spacing, 0, j * FieldLayout::spacing));
            node->scale(Vector3(FieldLayout::scale, FieldLayout::scale, FieldLayout::scale));
            instances.push_back(entity);
        }
    }

    if (staticScene)
        EngineInterface::finishStaticField(manager);
}
