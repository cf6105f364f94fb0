// The cubes the last frame drew, by the render system's own triangle count: every render queue
// group but the overlay's, over the cube mesh's triangles. A batch drawn whole counts whole, culled
// instances and all, as the GPU was given it.
#pragma once

#include <OgreRenderQueueListener.h>
#include <OgreRenderSystem.h>

class DrawnCubeCount : public Ogre::RenderQueueListener
{
public:
    // cubeMesh: the loaded mesh every cube is drawn from.
    DrawnCubeCount(Ogre::RenderSystem& renderSystem, const Ogre::String& cubeMesh);

    void renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& skip) override;
    void renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String& invocation, bool& repeat) override;

    // Of the last frame rendered.
    long cubes() const { return long(triangles / cubeTriangles); }

private:
    Ogre::RenderSystem& renderSystem;
    const size_t cubeTriangles;
    unsigned long frame = 0;
    size_t triangles = 0;
    size_t trianglesBefore = 0;
};
