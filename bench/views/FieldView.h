// Where the benchmark programs look at the cube field from: the deliverable's camera, the whole
// field from above, or a low camera across it whose far clip holds a share of the field. Plain
// C++ with no engine, so that the engine's programs and the field on OpenGL alone place the same
// camera for the same side and window, and count the same cubes in view.
#pragma once

#include <array>
#include <optional>
#include <string>

using Vector3f = std::array<float, 3>;
// Column-major 4x4, as glUniformMatrix4fv takes it.
using Matrix = std::array<float, 16>;

enum class ViewKind
{
    // The deliverable's: FieldLayout's eye, target and clip distances.
    Fixed,
    // Above the field's centre looking straight down, every cube in view with a margin.
    Whole,
    // Low across the field, every cube inside the side planes; the far clip cuts off the rest.
    Partial,
};

struct ViewRequest
{
    ViewKind kind = ViewKind::Fixed;
    // Partial only: the share of the field's cubes the far clip is to hold, 0 < share <= 1.
    double share = 0.25;
};

struct FieldView
{
    ViewKind kind = ViewKind::Fixed;
    // What was asked for; partial only.
    std::optional<double> share;
    Vector3f eye{};
    // Unit vectors: where the camera looks, and the screen's up, perpendicular to it.
    Vector3f forward{};
    Vector3f up{};
    float nearClip = 0;
    float farClip = 0;
    // Vertical, in radians: the engine's default of 45 degrees.
    float fovY = 0;
    // Width over height of the window.
    float aspect = 1;

    // forward x up: the screen's right.
    Vector3f right() const;
    Matrix viewProjection() const;
};

// "fixed", "whole", "partial".
std::string viewName(ViewKind kind);
// Nothing for a name that is none of them.
std::optional<ViewKind> findViewKind(const std::string& name);

// The camera for a side x side field of the deliverable's spacing and scale in a window of
// width x height pixels.
FieldView makeFieldView(const ViewRequest& request, int side, int width, int height);

// The centre of the cube in row i, column j, and every cube's bounding radius.
Vector3f cubeCentre(int i, int j);
float cubeRadius();

// The six planes of viewProj's frustum, normalised once, for testing many spheres.
class Frustum
{
public:
    explicit Frustum(const Matrix& viewProj);

    // False when the sphere lies wholly behind one of the planes, as the engine culls an instance.
    bool holds(const Vector3f& centre, float radius) const
    {
        for (const std::array<float, 4>& p : planes)
            if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < -radius)
                return false;
        return true;
    }

private:
    std::array<std::array<float, 4>, 6> planes;
};

// The cubes whose bounding spheres are in view.
long cubesInView(const FieldView& view, int side);
