// The scene calls in which the engine's 1.x and 2.x interfaces differ, and nothing else: memory
// types of scene objects and nodes, the root node, the light's visibility flags and making
// instance batches static. KESTRIN_ENGINE_GENERATION (1 or 2) selects the implementation.
#pragma once

#include <OgrePrerequisites.h>

namespace EngineInterface
{
    // The 2.x interface's memory type of scene objects and nodes; the 1.x interface has no such
    // argument and its implementation ignores it.
    enum SceneMemoryMgrTypes
    {
        SCENE_DYNAMIC = 0,
        SCENE_STATIC = 1
    };

    // The interface generation this library serves: 1 or 2.
    int interfaceGeneration();

    // Called once before a scene is built in sceneManager.
    void beginScene(Ogre::SceneManager* sceneManager);

    void setLightVisibilityFlags(Ogre::Light* light);
    Ogre::InstancedEntity* createInstancedEntity(Ogre::InstanceManager* manager,
                                                 const Ogre::String& materialName,
                                                 SceneMemoryMgrTypes memoryType);
    Ogre::SceneNode* getRootSceneNode(Ogre::SceneManager* sceneManager,
                                      SceneMemoryMgrTypes memoryType);
    Ogre::SceneNode* createChildSceneNode(Ogre::SceneNode* parent, SceneMemoryMgrTypes memoryType);

    // Called once after the last instance of a field meant to stay still: the 1.x interface marks
    // the batches static; in the 2.x interface the memory type has already done so.
    void finishStaticField(Ogre::InstanceManager* manager);

#if KESTRIN_ENGINE_GENERATION == 2
    struct MovableObject
    {
        // Every bit but the two that the 2.x engine keeps for itself.
        static constexpr Ogre::uint32 RESERVED_VISIBILITY_FLAGS = 0x3FFFFFFF;
    };

    // Memory type that a node or an instanced entity was created with.
    SceneMemoryMgrTypes memoryTypeOf(const Ogre::Node* node);
    SceneMemoryMgrTypes memoryTypeOf(const Ogre::InstancedEntity* entity);
#endif
}
