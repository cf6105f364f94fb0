// The cube field's constants: the stress scene builds its field from them, and so does every
// program that is measured against it.
#pragma once

#include <OgrePrerequisites.h>

namespace FieldLayout
{
    // side x side cubes, spacing apart along x and z, each scaled down to scale.
    constexpr int side = 250;
    constexpr Ogre::Real spacing = 0.5f;
    constexpr Ogre::Real scale = 0.2f;

    constexpr const char* mesh = "Cube_d.mesh";
    constexpr const char* material = "Examples/Instancing/HWBasic/Cube";

    // Basic hardware instancing, this many instances in a batch, with the manager flags
    // IM_USEONEWEIGHT | IM_USEBONEDUALQUATERNIONS (24).
    constexpr size_t instancesPerBatch = 100;
    constexpr Ogre::uint16 managerFlags = 24;
}
