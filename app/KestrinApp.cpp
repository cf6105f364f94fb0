#include "KestrinApp.h"

#include "FieldLayout.h"
#include "KestrinLister.h"
#include "MaterialCheck.h"
#include "MeshFileCheck.h"
#include "SceneMode.h"
#include "TextureFileCheck.h"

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
    setUpView();
    checkCubeMesh();
    InstanceManager* manager = sceneManager->createInstanceManager(
        "CubeMgr", FieldLayout::mesh, ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME,
        InstanceManager::HWInstancingBasic, FieldLayout::instancesPerBatch,
        FieldLayout::managerFlags, 0);
    checkCubeMaterial(FieldLayout::material);
    Kestrin::checkInstancingPasses(cubeMaterial(FieldLayout::material));
    buildInstancedField(manager, FieldLayout::material, FieldLayout::side);

    if (staticScene)
        EngineInterface::finishStaticField(manager);
}

void KestrinApp::setUpView()
{
    using namespace Ogre;
    const float ambient = FieldLayout::ambientGrey, background = FieldLayout::backgroundGrey;
    sceneManager->setAmbientLight(ColourValue(ambient, ambient, ambient, 1.0f));
    camera->getViewport()->setBackgroundColour(ColourValue(background, background, background, 1.0f));

    Light* light = sceneManager->createLight();
    light->setType(Light::LT_DIRECTIONAL);
    light->setDirection(Vector3(FieldLayout::lightDirection.data()).normalisedCopy());
    light->setDiffuseColour(ColourValue::White);
    light->setSpecularColour(ColourValue::White);
    EngineInterface::setLightVisibilityFlags(light);

    camera->setNearClipDistance(FieldLayout::nearClip);
    camera->setFarClipDistance(FieldLayout::farClip);
    camera->setPosition(Vector3(FieldLayout::eye.data()));
    camera->lookAt(Vector3(FieldLayout::target.data()));
}

void KestrinApp::checkCubeMesh()
{
    using namespace Ogre;
    const String& anyGroup = ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;
    Kestrin::checkMeshFile(FieldLayout::mesh, anyGroup);
    Kestrin::checkMeshGeometry(MeshManager::getSingleton().load(FieldLayout::mesh, anyGroup));
}

Ogre::MeshPtr KestrinApp::cubeMesh() const
{
    using namespace Ogre;
    return MeshManager::getSingleton().getByName(FieldLayout::mesh,
                                                 ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

Ogre::MaterialPtr KestrinApp::cubeMaterial(const Ogre::String& material) const
{
    using namespace Ogre;
    // The instance batches take their material from the group the mesh was found in; another
    // group may define a material of the same name from other programs and textures.
    const MeshPtr mesh = cubeMesh();
    return MaterialManager::getSingleton().getByName(
        material, mesh ? mesh->getGroup() : ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
}

void KestrinApp::checkCubeMaterial(const Ogre::String& material)
{
    using namespace Ogre;
    // Instanced entities of a missing material only draw a warning into the log and crash the
    // first frame; fail here instead, naming it.
    const MaterialPtr cubeLook = cubeMaterial(material);
    if (!cubeLook)
        OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND,
                    "Cannot find material " + material + whereSought(material),
                    "KestrinApp::buildScene");
    // Before the engine loads them: a texture cut short loads as black without a word.
    Kestrin::checkMaterialTextures(cubeLook);
    // A benchmark that draws no cubes must not run.
    Kestrin::checkMaterialDraws(cubeLook, root->getRenderSystem());
}

Ogre::String KestrinApp::whereSought(const Ogre::String& material) const
{
    using namespace Ogre;
    const MeshPtr mesh = cubeMesh();
    // A material declared in another group only is out of the batches' reach all the same.
    const String& anyGroup = ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME;
    if (!mesh || !MaterialManager::getSingleton().getByName(material, anyGroup))
        return " in any resource location";
    return " in the resource group '" + mesh->getGroup() + "' where " + FieldLayout::mesh +
           " was found";
}

Ogre::SceneNode* KestrinApp::placeCube(Ogre::MovableObject* cube, int i, int j)
{
    using namespace Ogre;
    SceneNode* root = EngineInterface::getRootSceneNode(sceneManager, EngineInterface::SCENE_DYNAMIC);
    SceneNode* node = EngineInterface::createChildSceneNode(root, cubeMemoryType);
    node->attachObject(cube);
    node->setPosition(Vector3(i * FieldLayout::spacing, 0, j * FieldLayout::spacing));
    node->scale(Vector3(FieldLayout::scale, FieldLayout::scale, FieldLayout::scale));
    return node;
}

void KestrinApp::buildInstancedField(Ogre::InstanceManager* manager, const Ogre::String& material,
                                     int side)
{
    instances.reserve(size_t(side) * size_t(side));
    for (int i = 0; i < side; ++i)
    {
        for (int j = 0; j < side; ++j)
        {
            Ogre::InstancedEntity* entity =
                EngineInterface::createInstancedEntity(manager, material, cubeMemoryType);
            placeCube(entity, i, j);
            instances.push_back(entity);
        }
    }
}
