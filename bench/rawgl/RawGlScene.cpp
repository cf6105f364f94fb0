/*
 * Keeps a roll angle and a 3x4 world matrix for each cube of a square field, and picks out those
 * in view. A frame calls roll if the cubes move, then cull, then visibleMatrices, which gathers by
 * the list cull left.
 */
#include "rawgl/RawGlScene.h"

#include "FieldLayout.h"

#include <algorithm>
#include <cmath>

CubeField::CubeField(int side)
    : side(side), angles(std::size_t(side) * side, 0.0f), matrices(angles.size() * 12)
{
    for (std::size_t cube = 0; cube < angles.size(); ++cube)
        placeMatrix(cube);
    visible.reserve(angles.size());
    lastVisible.reserve(angles.size());
}

void CubeField::placeMatrix(std::size_t cube)
{
    const float scale = FieldLayout::scale;
    const float angle = angles[cube];
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    // The index splits into i and j: with side 10, cube 23 sits at (2, 3).
    const Vector3f centre = cubeCentre(int(cube / std::size_t(side)), int(cube % std::size_t(side)));
    const float matrix[12] = {c, -s, 0, centre[0], s, c, 0, centre[1], 0, 0, scale, centre[2]};
    std::copy(matrix, matrix + 12, matrices.begin() + std::ptrdiff_t(cube * 12));
}

void CubeField::roll(float seconds)
{
    for (std::size_t cube = 0; cube < angles.size(); ++cube)
    {
        angles[cube] += seconds;
        placeMatrix(cube);
    }
}

bool CubeField::cull(const Frustum& frustum)
{
    // The previous list is kept for the comparison below. Both lists are in ascending order, so
    // they are equal exactly when the same cubes are seen.
    visible.swap(lastVisible);
    visible.clear();
    const float radius = cubeRadius();
    for (std::size_t cube = 0; cube < angles.size(); ++cube)
    {
        // The cube rolls about its own centre: its bounding sphere is where its matrix puts it.
        const float* m = &matrices[cube * 12];
        if (frustum.holds({m[3], m[7], m[11]}, radius))
            visible.push_back(cube);
    }
    return visible != lastVisible;
}

const std::vector<float>& CubeField::visibleMatrices()
{
    // The returned reference is to this one buffer, which the next call overwrites.
    rows.resize(visible.size() * 12);
    float* out = rows.data();
    for (std::size_t cube : visible)
        out = std::copy_n(&matrices[cube * 12], 12, out);
    return rows;
}
