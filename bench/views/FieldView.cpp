#include "views/FieldView.h"

#include "FieldLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
    const float defaultFovY = float(M_PI / 4);
    // A low camera: this far above the field's plane, seen from its centre.
    const float partialElevation = float(20 * M_PI / 180);
    // Room around the field's edge cubes, as a share of the camera's distance.
    const float margin = 1.05f;

    float dot(const Vector3f& a, const Vector3f& b)
    {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    Vector3f cross(const Vector3f& a, const Vector3f& b)
    {
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }

    Vector3f normalised(const Vector3f& v)
    {
        const float length = std::sqrt(dot(v, v));
        return {v[0] / length, v[1] / length, v[2] / length};
    }

    Vector3f minus(const Vector3f& a, const Vector3f& b)
    {
        return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    }

    Matrix multiply(const Matrix& a, const Matrix& b)
    {
        Matrix product{};
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 4; ++k)
                    product[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
        return product;
    }

    // Looking along forward with the world's Y as the yaw axis, as the engine's lookAt turns a
    // camera whose yaw axis is fixed; upHint stands in for Y when looking straight down.
    void aim(FieldView& view, const Vector3f& target, const Vector3f& upHint)
    {
        view.forward = normalised(minus(target, view.eye));
        const Vector3f right = normalised(cross(view.forward, upHint));
        view.up = cross(right, view.forward);
    }

    float fieldMiddle(int side)
    {
        return float(side - 1) * FieldLayout::spacing / 2;
    }

    // Every corner of the box round the field's cubes inside the four side planes and beyond the
    // near plane, whatever the far clip.
    bool fieldInside(const FieldView& view, int side)
    {
        const float reach = fieldMiddle(side) + cubeRadius(), middle = fieldMiddle(side);
        const float tanY = std::tan(view.fovY / 2), tanX = tanY * view.aspect;
        const Vector3f right = view.right();
        for (float x : {middle - reach, middle + reach})
            for (float y : {-cubeRadius(), cubeRadius()})
                for (float z : {middle - reach, middle + reach})
                {
                    const Vector3f offset = minus({x, y, z}, view.eye);
                    const float depth = dot(offset, view.forward);
                    if (depth <= view.nearClip || std::abs(dot(offset, view.up)) > depth * tanY ||
                        std::abs(dot(offset, right)) > depth * tanX)
                        return false;
                }
        return true;
    }

    // The nearest camera along direction (pointing from the field's centre to the eye) that has
    // the whole field inside its side planes, then drawn back by the margin.
    void backAway(FieldView& view, int side, const Vector3f& direction, const Vector3f& upHint)
    {
        const Vector3f centre{fieldMiddle(side), 0, fieldMiddle(side)};
        auto placeAt = [&](float distance) {
            view.eye = {centre[0] + direction[0] * distance, centre[1] + direction[1] * distance,
                        centre[2] + direction[2] * distance};
            aim(view, centre, upHint);
        };
        float inside = fieldMiddle(side) + cubeRadius(), outside = 0;
        for (placeAt(inside); !fieldInside(view, side); placeAt(inside))
            inside *= 2;
        for (int i = 0; i < 40; ++i)
        {
            const float distance = (inside + outside) / 2;
            placeAt(distance);
            (fieldInside(view, side) ? inside : outside) = distance;
        }
        placeAt(inside * margin);
    }

    // A far clip that holds the nearest share of the cubes, midway between the last depth it
    // holds and the next: cubes at one depth (a row across the view) are held or cut together.
    float farClipHolding(const FieldView& view, int side, double share)
    {
        std::vector<float> reach;
        reach.reserve(std::size_t(side) * std::size_t(side));
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                reach.push_back(dot(minus(cubeCentre(i, j), view.eye), view.forward) - cubeRadius());
        std::sort(reach.begin(), reach.end());
        const std::size_t held = std::max<std::size_t>(1, std::size_t(std::ceil(share * double(reach.size()))));
        const float last = reach[held - 1];
        const auto next = std::upper_bound(reach.begin(), reach.end(), last + 1e-3f);
        return next == reach.end() ? last + 1 : (last + *next) / 2;
    }
}

Vector3f FieldView::right() const
{
    return cross(forward, up);
}

Matrix FieldView::viewProjection() const
{
    const Vector3f side = right();
    const Matrix view{side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                      side[2], up[2], -forward[2], 0, -dot(side, eye), -dot(up, eye), dot(forward, eye), 1};
    const float f = 1.0f / std::tan(fovY / 2);
    const Matrix projection{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (farClip + nearClip) / (nearClip - farClip), -1,
                            0, 0, 2 * farClip * nearClip / (nearClip - farClip), 0};
    return multiply(projection, view);
}

std::string viewName(ViewKind kind)
{
    switch (kind)
    {
    case ViewKind::Fixed:
        return "fixed";
    case ViewKind::Whole:
        return "whole";
    case ViewKind::Partial:
        break;
    }
    return "partial";
}

std::optional<ViewKind> findViewKind(const std::string& name)
{
    for (ViewKind kind : {ViewKind::Fixed, ViewKind::Whole, ViewKind::Partial})
        if (name == viewName(kind))
            return kind;
    return std::nullopt;
}

FieldView makeFieldView(const ViewRequest& request, int side, int width, int height)
{
    FieldView view;
    view.kind = request.kind;
    view.fovY = defaultFovY;
    view.aspect = float(width) / float(height);
    view.nearClip = FieldLayout::nearClip;
    switch (request.kind)
    {
    case ViewKind::Fixed:
        view.eye = FieldLayout::eye;
        aim(view, FieldLayout::target, {0, 1, 0});
        view.farClip = FieldLayout::farClip;
        break;
    case ViewKind::Whole:
    {
        // Screen up along the field's z, its right along -x, as the engine turns a camera that
        // looks down from behind the origin.
        backAway(view, side, {0, 1, 0}, {0, 0, 1});
        const float height = view.eye[1];
        // The depth buffer's precision goes to the cubes' few layers.
        view.nearClip = std::max(FieldLayout::nearClip, (height - cubeRadius()) / 2);
        view.farClip = height + 2 * cubeRadius() + 1;
        break;
    }
    case ViewKind::Partial:
        view.share = request.share;
        backAway(view, side, {0, std::sin(partialElevation), -std::cos(partialElevation)}, {0, 1, 0});
        view.farClip = farClipHolding(view, side, request.share);
        break;
    }
    return view;
}

Vector3f cubeCentre(int i, int j)
{
    return {float(i) * FieldLayout::spacing, 0, float(j) * FieldLayout::spacing};
}

float cubeRadius()
{
    // The unit cube's bounding sphere, scaled.
    return std::sqrt(3.0f) / 2 * FieldLayout::scale;
}

Frustum::Frustum(const Matrix& m)
{
    // The planes are the sums and differences of viewProj's last row with each of the others.
    int next = 0;
    for (int row = 0; row < 3; ++row)
        for (float sign : {1.0f, -1.0f})
        {
            std::array<float, 4>& plane = planes[std::size_t(next++)];
            for (int column = 0; column < 4; ++column)
                plane[std::size_t(column)] = m[std::size_t(column * 4 + 3)] + sign * m[std::size_t(column * 4 + row)];
            const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            for (float& value : plane)
                value /= length;
        }
}

long cubesInView(const FieldView& view, int side)
{
    const Frustum frustum(view.viewProjection());
    long seen = 0;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            seen += frustum.holds(cubeCentre(i, j), cubeRadius());
    return seen;
}
