// The scene calls of the engine's 2.x interface, served by the installed 1.x engine: no 2.x engine
// with scene memory types is available here. Memory types go to the watcher, if one is set, and
// the engine log says that these figures do not come from a 2.x engine. A real 2.x engine replaces
// this file with calls that pass the memory types on.
#include "SceneInterface.h"

#include <Ogre.h>

namespace EngineInterface
{
    int interfaceGeneration()
    {
        return 2;
    }

    namespace
    {
        MemoryTypeWatcher watcher;
        // The 2.x engine keeps one root per memory type; the static one is made on first request.
        Ogre::SceneNode* staticRoot = nullptr;

        template <typename T> T* passOn(T* object, SceneMemoryMgrTypes memoryType)
        {
            if (watcher)
                watcher(object, memoryType);
            return object;
        }
    }

    void beginScene(Ogre::SceneManager* sceneManager)
    {
        staticRoot = nullptr;
        passOn(sceneManager->getRootSceneNode(), SCENE_DYNAMIC);
        Ogre::LogManager::getSingleton().logMessage(
            "Kestrin: the engine 2.x scene interface runs on the installed OGRE " +
            Ogre::StringConverter::toString(OGRE_VERSION_MAJOR) + "." +
            Ogre::StringConverter::toString(OGRE_VERSION_MINOR) + "." +
            Ogre::StringConverter::toString(OGRE_VERSION_PATCH) +
            " engine; its figures are not those of a 2.x engine");
    }

    void setLightVisibilityFlags(Ogre::Light* light)
    {
        light->setVisibilityFlags(MovableObject::RESERVED_VISIBILITY_FLAGS);
    }

    Ogre::InstancedEntity* createInstancedEntity(Ogre::InstanceManager* manager,
                                                 const Ogre::String& materialName,
                                                 SceneMemoryMgrTypes memoryType)
    {
        return passOn(manager->createInstancedEntity(materialName), memoryType);
    }

    Ogre::SceneNode* getRootSceneNode(Ogre::SceneManager* sceneManager,
                                      SceneMemoryMgrTypes memoryType)
    {
        Ogre::SceneNode* root = sceneManager->getRootSceneNode();
        if (memoryType == SCENE_DYNAMIC)
            return root;
        if (!staticRoot)
            staticRoot = passOn(root->createChildSceneNode(), SCENE_STATIC);
        return staticRoot;
    }

    Ogre::SceneNode* createChildSceneNode(Ogre::SceneNode* parent, SceneMemoryMgrTypes memoryType)
    {
        return passOn(parent->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY),
                      memoryType);
    }

    void finishStaticField(Ogre::InstanceManager*)
    {
    }

    void watchMemoryTypes(MemoryTypeWatcher newWatcher)
    {
        watcher = std::move(newWatcher);
    }
}
