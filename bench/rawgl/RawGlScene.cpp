#include "RawGlScene.h"

#include <cmath>

namespace
{
    // The stress scene's field and camera.
    const float spacing = 0.5f, scale = 0.2f;
    const float eye[3] = {0, 1, -1};
    const float nearClip = 0.1f, farClip = 300.0f;
    const float fieldOfView = float(M_PI / 4);
    // A unit cube's bounding sphere, scaled.
    const float cubeRadius = std::sqrt(3.0f) / 2 * scale;

    Matrix multiply(const Matrix& a, const Matrix& b)
    {
        Matrix product{};
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k)
                    product[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
        return product;
    }

    float dot(const float* a, const float* b)
    {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    // A sphere is outside the frustum when it lies wholly behind one of its six planes, which are
    // the sums and differences of the last row of viewProj with each of the others.
    bool seen(const Matrix& m, const float* centre, float radius)
    {
        for (int row = 0; row < 3; ++row)
            for (float sign : {1.0f, -1.0f})
            {
                float plane[4];
                for (int column = 0; column < 4; ++column)
                    plane[column] = m[column * 4 + 3] + sign * m[column * 4 + row];
                if (dot(plane, centre) + plane[3] < -radius * std::sqrt(dot(plane, plane)))
                    return false;
            }
        return true;
    }
}

Matrix viewProjection()
{
    const float length = std::sqrt(dot(eye, eye));
    const float forward[3] = {-eye[0] / length, -eye[1] / length, -eye[2] / length};
    // side = forward x up with up = (0, 1, 0), normalised; then up again, side x forward.
    float side[3] = {-forward[2], 0, forward[0]};
    const float sideLength = std::sqrt(dot(side, side));
    for (float& s : side)
        s /= sideLength;
    const float up[3] = {side[1] * forward[2] - side[2] * forward[1], side[2] * forward[0] - side[0] * forward[2],
                         side[0] * forward[1] - side[1] * forward[0]};
    const Matrix view{side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                      side[2], up[2], -forward[2], 0, -dot(side, eye), -dot(up, eye), dot(forward, eye), 1};
    const float f = 1.0f / std::tan(fieldOfView / 2);
    const float aspect = float(windowWidth) / float(windowHeight);
    const Matrix projection{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (farClip + nearClip) / (nearClip - farClip), -1,
                            0, 0, 2 * farClip * nearClip / (nearClip - farClip), 0};
    return multiply(projection, view);
}

CubeField::CubeField(int side, const Matrix& viewProj) : side(side), angles(std::size_t(side) * side, 0.0f)
{
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
        {
            const float centre[3] = {i * spacing, 0, j * spacing};
            if (seen(viewProj, centre, cubeRadius))
                visible.push_back(std::size_t(i) * side + j);
        }
    rows.resize(visible.size() * 12);
}

void CubeField::roll(float seconds)
{
    for (float& angle : angles)
        angle += seconds;
}

const std::vector<float>& CubeField::matrices()
{
    float* out = rows.data();
    for (std::size_t cube : visible)
    {
        const float angle = angles[cube];
        const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
        const float x = float(cube / side) * spacing, z = float(cube % side) * spacing;
        const float matrix[12] = {c, -s, 0, x, s, c, 0, 0, 0, 0, scale, z};
        out = std::copy(matrix, matrix + 12, out);
    }
    return rows;
}
