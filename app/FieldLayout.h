// The cube field's constants and the light and camera it is seen under: the stress scene builds
// its scene from them, and so does every program that is measured against it, with the engine or
// without it; so the light and camera are plain numbers.
#pragma once

#include <OgrePrerequisites.h>

#include <array>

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

    // The scene manager's ambient light and the viewport's background: greys, alpha 1.
    constexpr float ambientGrey = 0.1f;
    constexpr float backgroundGrey = 0.241f;
    // One white directional light along this direction, normalised where it is set.
    constexpr std::array<float, 3> lightDirection{1, -1, -1};
    // The camera: at eye, looking at target, drawing what lies between the clip distances.
    constexpr std::array<float, 3> eye{0, 1, -1};
    constexpr std::array<float, 3> target{0, 0, 0};
    constexpr float nearClip = 0.1f;
    constexpr float farClip = 300.0f;
}
