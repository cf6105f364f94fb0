// The deliverable's roll for fields its own listener cannot turn: every cube's node rolled about
// its own Z axis by one radian per second of frame time, or by a fixed frame time for pictures
// that must not depend on how fast the machine draws.
#pragma once

#include "tuned/TunedMotion.h"

#include <vector>

class NodeRoll : public FieldMotion
{
public:
    // fixedStep: seconds per frame in place of the frame's own; 0 for the frame's own.
    NodeRoll(std::vector<Ogre::SceneNode*> nodes, Ogre::Real fixedStep);

    void advance(Ogre::Real seconds) override;

private:
    const std::vector<Ogre::SceneNode*> nodes;
    const Ogre::Real fixedStep;
};
