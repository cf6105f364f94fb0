#include "KestrinApp.h"

#include "KestrinLister.h"
#include "MaterialCheck.h"
#include "MeshFileCheck.h"
#include "SceneMode.h"

#include <Ogre.h>

namespace
{
    const int fieldSide = 250;
    const Ogre::Real cubeSpacing = 0.5f;
    const Ogre::Real cubeScale = 0.2f;
    const char* const cubeMesh = "Cube_d.mesh";
    const char* const cubeMaterial = "Examples/Instancing/HWBasic/Cube";

    // Hardware instancing places every cube in the vertex program and leaves the shading to the
    // fragment program; a pass without them draws all cubes at the origin through the
    // fixed-function stand-in. The script compiler drops a reference to an unknown program
    // with no more than a line in the log.
    void requireProgrammablePasses(const Ogre::MaterialPtr& material)
    {
        using namespace Ogre;
        const Technique::Passes& passes = material->getBestTechnique()->getPasses();
        for (size_t i = 0; i < passes.size(); ++i)
        {
            const char* missing = !passes[i]->hasVertexProgram()     ? "vertex"
                                  : !passes[i]->hasFragmentProgram() ? "fragment"
                                                                     : nullptr;
            if (!missing)
                continue;
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        "material " + material->getName() + " (" + material->getOrigin() +
                            "): pass " + StringConverter::toString(i) + " has no " + missing +
                            " program, which hardware instancing needs; a program the script "
                            "names may not exist (see Ogre.log)",
                        "KestrinApp::buildScene");
        }
    }
}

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
    checkMeshFile(cubeMesh, anyGroup);
    checkMeshGeometry(MeshManager::getSingleton().load(cubeMesh, anyGroup));
    InstanceManager* manager = sceneManager->createInstanceManager(
        "CubeMgr", cubeMesh, anyGroup, InstanceManager::HWInstancingBasic, 100, 24, 0);

    // Instanced entities of a missing material only draw a warning into the log and crash the
    // first frame; fail here instead, naming it.
    const String material = cubeMaterial;
    const MaterialPtr cubeLook = MaterialManager::getSingleton().getByName(material);
    if (!cubeLook)
        OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND,
                    "Cannot find material " + material + " in any resource location",
                    "KestrinApp::buildScene");
    // A benchmark that draws no cubes must not run.
    checkMaterialDraws(cubeLook, root->getRenderSystem());
    requireProgrammablePasses(cubeLook);
    instances.reserve(fieldSide * fieldSide);
    for (int i = 0; i < fieldSide; ++i)
    {
        for (int j = 0; j < fieldSide; ++j)
        {
            InstancedEntity* entity =
                EngineInterface::createInstancedEntity(manager, material, cubeMemoryType);
            SceneNode* root =
                EngineInterface::getRootSceneNode(sceneManager, EngineInterface::SCENE_DYNAMIC);
            SceneNode* node = EngineInterface::createChildSceneNode(root, cubeMemoryType);
            node->attachObject(entity);
            node->setPosition(Vector3(i * cubeSpacing, 0, j * cubeSpacing));
            node->scale(Vector3(cubeScale, cubeScale, cubeScale));
            instances.push_back(entity);
        }
    }

    if (staticScene)
        EngineInterface::finishStaticField(manager);
}
