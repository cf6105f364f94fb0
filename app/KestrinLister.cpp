#include "KestrinLister.h"

#include "SceneMode.h"

#include <OgreInstancedEntity.h>
#include <OgreNode.h>

KestrinLister::KestrinLister(Ogre::RenderWindow* window, Ogre::Camera* camera,
                             const std::vector<Ogre::InstancedEntity*>* instances)
    : ExampleFrameListener(window, camera), instances(instances)
{
}

KestrinLister::~KestrinLister()
{
}

bool KestrinLister::frameStarted(const Ogre::FrameEvent& evt)
{
    if (staticScene)
        return true;
    // One radian per second of frame time, every cube, every frame: this loop is the load that
    // the dynamic builds measure.
    const Ogre::Radian angle(evt.timeSinceLastFrame);
    for (Ogre::InstancedEntity* entity : *instances)
        entity->getParentNode()->roll(angle, Ogre::Node::TS_LOCAL);
    return true;
}
