// The scene calls of the engine's 2.x interface, served by the installed 1.x engine: no 2.x engine
// with scene memory types is available here. Memory types are recorded so that they can be read
// back, and the engine log says that these figures do not come from a 2.x engine. A real 2.x
// engine replaces this file with calls that pass the memory types on.
#include "SceneInterface.h"

#include <Ogre.h>

#include <unordered_map>

namespace EngineInterface
{
    int interfaceGeneration()
    {
        return 2;
    }

    namespace
    {
        // 62,500 cubes and their nodes, with room to spare.
        const size_t expectedObjects = 131072;

        std::unordered_map<const void*, SceneMemoryMgrTypes> memoryTypes;
        // The 2.x engine keeps one root per memory type; the static one is made on first request.
        Ogre::SceneNode* staticRoot = nullptr;

        template <typename T> T* record(T* object, SceneMemoryMgrTypes memoryType)
        {
            memoryTypes[object] = memoryType;
            return object;
        }

        SceneMemoryMgrTypes recorded(const void* object)
        {
            const auto found = memoryTypes.find(object);
            if (found == memoryTypes.end())
                OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND,
                            "object was not created through the 2.x scene interface",
                            "EngineInterface::memoryTypeOf");
            return found->second;
        }
    }

    void beginScene(Ogre::SceneManager* sceneManager)
    {
        memoryTypes.clear();
        memoryTypes.reserve(expectedObjects);
        staticRoot = nullptr;
        record(sceneManager->getRootSceneNode(), SCENE_DYNAMIC);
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
        return record(manager->createInstancedEntity(materialName), memoryType);
    }

    Ogre::SceneNode* getRootSceneNode(Ogre::SceneManager* sceneManager,
                                      SceneMemoryMgrTypes memoryType)
    {
        Ogre::SceneNode* root = sceneManager->getRootSceneNode();
        if (memoryType == SCENE_DYNAMIC)
            return root;
        if (!staticRoot)
            staticRoot = record(root->createChildSceneNode(), SCENE_STATIC);
        return staticRoot;
    }

    Ogre::SceneNode* createChildSceneNode(Ogre::SceneNode* parent, SceneMemoryMgrTypes memoryType)
    {
        return record(parent->createChildSceneNode(Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY),
                      memoryType);
    }

    void finishStaticField(Ogre::InstanceManager*)
    {
    }

    SceneMemoryMgrTypes memoryTypeOf(const Ogre::Node* node)
    {
        return recorded(node);
    }

    SceneMemoryMgrTypes memoryTypeOf(const Ogre::InstancedEntity* entity)
    {
        return recorded(entity);
    }
}
