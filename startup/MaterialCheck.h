// A material whose GPU programs do not compile or link draws nothing at all, or draws through
// the fixed-function stand-in, and the engine only logs why. Each check here makes the engine do
// now what it would otherwise leave to the first frame, and throws with its messages.
#pragma once

#include <OgrePrerequisites.h>

namespace Kestrin
{
    // Loads material and throws, naming it and quoting the driver's messages, unless the render
    // system supports one of its techniques, every program of its techniques compiles, and the
    // programs of each pass of its best technique link together.
    void checkMaterialDraws(const Ogre::MaterialPtr& material, Ogre::RenderSystem* renderSystem);

    // Throws, naming the material and the pass, unless every pass of its best technique has both
    // a vertex and a fragment program. Hardware instancing places every cube in the vertex
    // program; a pass without one draws all cubes at the origin through the fixed-function
    // stand-in, and the script compiler drops a reference to an unknown program with no more
    // than a line in the log.
    void checkInstancingPasses(const Ogre::MaterialPtr& material);
}
