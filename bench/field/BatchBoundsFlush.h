// The engine settles its instance batches' bounds before it updates the scene graph, and the
// settling itself brings the rolled cubes' nodes up to date while the batch is still marked: the
// mark of that move is lost, and the graph's update finds nothing left to mark. A batch that
// refills its matrix texture only in a frame whose bounds were settled (TextureVTF) thus draws
// the last frame's rotations on every other frame. Settling the marked batches once more, right
// after the scene graph's update and before the render queue is filled, refills it every frame
// the cubes move.
#pragma once

// The scene manager's header first: the instance manager's needs the iterators it brings.
#include <OgreSceneManager.h>
#include <OgreInstanceManager.h>

class BatchBoundsFlush : public Ogre::SceneManager::Listener
{
public:
    explicit BatchBoundsFlush(Ogre::InstanceManager& manager) : manager(manager) {}

    void postUpdateSceneGraph(Ogre::SceneManager*, Ogre::Camera*) override { manager._updateDirtyBatches(); }

private:
    Ogre::InstanceManager& manager;
};
