// Cheaper ways to give the field the deliverable's motion, for the benchmark's tuned rows: every
// cube turned about its own Z axis by one radian per second of frame time, as the deliverable's
// roll does, but with less work per cube. Never part of a deliverable.
#pragma once

#include <OgrePrerequisites.h>

#include <memory>
#include <string>
#include <vector>

class FieldMotion
{
public:
    virtual ~FieldMotion() = default;
    // One frame of the given length.
    virtual void advance(Ogre::Real seconds) = 0;
};

// (a) 'a': one quaternion per frame and the common parent marked for a full child update before
// the loop, so that no cube's change notice reaches the parent's update set;
// (b) 'b': (a) with the cubes shared out over `cpus` threads;
// (c) 'c': the nodes taken away, each entity turning its own transform. Takes the cubes off
// their nodes and destroys the nodes at once.
// (a) and (b) refuse, with an engine exception, a field that is empty or whose cubes do not all
// sit on nodes of one shared parent without a listener: the parent's mark must cover every node,
// and (b) calls nothing but the node itself from its threads.
std::unique_ptr<FieldMotion> makeFieldMotion(char tuning, Ogre::SceneManager* sceneManager,
                                             const std::vector<Ogre::InstancedEntity*>& cubes,
                                             int cpus);

// The scene node of every cube, in the cubes' order.
std::vector<Ogre::SceneNode*> nodesOf(const std::vector<Ogre::InstancedEntity*>& cubes);

// What a tuning changes, for the record's label.
std::string describeTuning(char tuning, int cpus);
