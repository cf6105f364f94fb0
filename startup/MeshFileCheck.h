// The engine's mesh loader trusts a mesh file's chunk structure and bounds: a file cut short, one
// without a sub-mesh, one linking a skeleton that does not exist or one whose bounds are out of
// order or not finite crashes it or loads as garbage. Each mesh file is read here, through the
// resource system, before the engine loads it.
#pragma once

#include <OgreString.h>

namespace Kestrin
{
    // Throws, naming the file and what is wrong with it, unless the mesh file name in group (or in
    // whichever group holds it, for the autodetect group) is a complete serialised mesh with at
    // least one sub-mesh, whose skeleton link, if any, names a skeleton some location holds, and
    // whose bounds are finite, ordered corners and a radius not below zero.
    void checkMeshFile(const Ogre::String& name, const Ogre::String& group);

    // Throws, naming the mesh, unless the loaded mesh's every sub-mesh has vertex and index data.
    void checkMeshGeometry(const Ogre::MeshPtr& mesh);
}
