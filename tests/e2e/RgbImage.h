// Pixels of a screenshot file or of a window on the test's display, as 8-bit RGB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Rgb
{
    int r, g, b;
    int luma() const { return (299 * r + 587 * g + 114 * b) / 1000; }
};

struct Rect
{
    int left, top, width, height;
};

struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    Rgb at(int x, int y) const
    {
        const std::uint8_t* p = &bytes[(std::size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Nothing when the file is missing, incomplete or not a PNG.
std::optional<RgbImage> readPng(const std::string& path);
