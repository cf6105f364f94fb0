// The stress scene's camera and cube field without the engine: the view-projection matrix of the
// camera as the stress test places it, and the cubes with their rolls, of which only those inside
// the camera's view are handed to the GPU.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

// The stage's ogre.cfg window.
constexpr int windowWidth = 1280, windowHeight = 720;

// Column-major 4x4, as glUniformMatrix4fv takes it.
using Matrix = std::array<float, 16>;

// From (0, 1, -1) towards the origin with world Y up, as the engine's lookAt with its fixed yaw
// axis; the engine's default 45-degree vertical field of view, near 0.1, far 300.
Matrix viewProjection();

class CubeField
{
public:
    // side x side cubes; those whose bounding spheres lie wholly outside viewProj's frustum are
    // never drawn. The cubes roll about their own centres, so which are seen never changes.
    CubeField(int side, const Matrix& viewProj);

    void roll(float seconds);
    // The seen cubes' 3x4 world matrices (translation, roll about Z, scale), rows one after another.
    const std::vector<float>& matrices();

    std::size_t cubes() const { return angles.size(); }
    std::size_t visibleCubes() const { return visible.size(); }

private:
    const int side;
    std::vector<float> angles;
    // Row-major indices (i * side + j) of the cubes inside the view.
    std::vector<std::size_t> visible;
    std::vector<float> rows;
};
