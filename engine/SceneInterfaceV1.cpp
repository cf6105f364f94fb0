// The scene calls of the engine's 1.x interface, passed straight to the installed engine.
#include "SceneInterface.h"

#include <Ogre.h>

namespace EngineInterface
{
    int interfaceGeneration()
    {
        return 1;
    }

    // These functions keep no state between calls, so a new scene has nothing to reset.
    void beginScene(Ogre::SceneManager*)
    {
    }

    void setLightVisibilityFlags(Ogre::Light* light)
    {
        // With all 32 bits set, the light shares a bit with any non-zero visibility mask.
        light->setVisibilityFlags(0xFFFFFFFF);
    }

    Ogre::InstancedEntity* createInstancedEntity(Ogre::InstanceManager* manager,
                                                 const Ogre::String& materialName,
                                                 SceneMemoryMgrTypes)
    {
        return manager->createInstancedEntity(materialName);
    }

    Ogre::SceneNode* getRootSceneNode(Ogre::SceneManager* sceneManager, SceneMemoryMgrTypes)
    {
        // Both memory types get the same root, so static and dynamic nodes hang in one tree.
        return sceneManager->getRootSceneNode();
    }

    Ogre::SceneNode* createChildSceneNode(Ogre::SceneNode* parent, SceneMemoryMgrTypes)
    {
        return parent->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
    }

    void finishStaticField(Ogre::InstanceManager* manager)
    {
        // Static batches stop following their instances' movement, so the instances must be in
        // their final places before this call.
        manager->setBatchesAsStaticAndUpdate(true);
    }
}
