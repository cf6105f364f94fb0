// The cube's texture read straight from its DDS file (KestrinCube.dds), without the engine: an
// uncompressed 24- or 32-bit colour image and the mipmap levels stored with it, as RGB bytes.
#pragma once

#include <string>
#include <vector>

struct TextureLevel
{
    int width;
    int height;
    // width x height x 3 bytes, top row first.
    std::vector<unsigned char> rgb;
};

// Throws std::runtime_error naming the file and what it cannot read.
std::vector<TextureLevel> readDdsTexture(const std::string& path);
