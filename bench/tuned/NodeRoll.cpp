/*
 * Turns every node by one shared angle per frame.
 */
#include "tuned/NodeRoll.h"

#include <OgreSceneNode.h>

NodeRoll::NodeRoll(std::vector<Ogre::SceneNode*> nodes, Ogre::Real fixedStep)
    : nodes(std::move(nodes)), fixedStep(fixedStep)
{
}

void NodeRoll::advance(Ogre::Real seconds)
{
    // Seconds serve as radians: fixedStep 0.02 turns 0.02 rad per call.
    const Ogre::Radian angle(fixedStep > 0 ? fixedStep : seconds);
    for (Ogre::SceneNode* node : nodes)
        node->roll(angle, Ogre::Node::TS_LOCAL);
}
