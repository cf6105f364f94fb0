/*
 * Sums triangles while a frame renders, through the render queue callbacks. The start of a group
 * notes the render system's face count and the end adds what it grew by, so the two calls must
 * come in pairs.
 */
#include "field/DrawnCubeCount.h"

#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRoot.h>
#include <OgreSubMesh.h>

namespace
{
    size_t trianglesOf(const Ogre::String& meshName)
    {
        size_t triangles = 0;
        // Three indices make one triangle, so this holds for indexed triangle lists: 36 indices
        // count as 12.
        for (const Ogre::SubMesh* subMesh : Ogre::MeshManager::getSingleton().getByName(meshName)->getSubMeshes())
            triangles += subMesh->indexData->indexCount / 3;
        return triangles;
    }
}

DrawnCubeCount::DrawnCubeCount(Ogre::RenderSystem& renderSystem, const Ogre::String& cubeMesh)
    : renderSystem(renderSystem), cubeTriangles(trianglesOf(cubeMesh))
{
}

void DrawnCubeCount::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&)
{
    // The first group of a new frame clears the sum; later groups of that frame add to it.
    const unsigned long thisFrame = Ogre::Root::getSingleton().getNextFrameNumber();
    if (thisFrame != frame)
    {
        frame = thisFrame;
        triangles = 0;
    }
    if (queueGroupId != Ogre::RENDER_QUEUE_OVERLAY)
        trianglesBefore = renderSystem._getFaceCount();
}

void DrawnCubeCount::renderQueueEnded(Ogre::uint8 queueGroupId, const Ogre::String&, bool&)
{
    if (queueGroupId != Ogre::RENDER_QUEUE_OVERLAY)
        triangles += renderSystem._getFaceCount() - trianglesBefore;
}
