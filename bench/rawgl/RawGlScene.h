// The stress scene's cube field without the engine, doing per frame what the engine's frame does
// for the same picture: every cube's roll and world matrix computed (when the cubes roll), every
// cube's bounding sphere tested against the view frustum, and the matrices of those inside
// gathered for the GPU.
#pragma once

#include "views/FieldView.h"

#include <cstddef>
#include <vector>

class CubeField
{
public:
    // side x side cubes, each with its world matrix at rest.
    explicit CubeField(int side);

    // Every cube's roll, and its world matrix anew.
    void roll(float seconds);
    // The cubes inside the frustum, found afresh; true when they differ from the last call's.
    bool cull(const Frustum& frustum);
    // The seen cubes' 3x4 world matrices (translation, roll about Z, scale), rows one after another.
    const std::vector<float>& visibleMatrices();

    std::size_t cubes() const { return angles.size(); }
    std::size_t visibleCubes() const { return visible.size(); }

private:
    void placeMatrix(std::size_t cube);

    const int side;
    std::vector<float> angles;
    // Twelve floats a cube, every cube.
    std::vector<float> matrices;
    // Row-major indices (i * side + j) of the cubes inside the view at the last cull.
    std::vector<std::size_t> visible;
    std::vector<std::size_t> lastVisible;
    std::vector<float> rows;
};
