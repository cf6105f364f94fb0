#include "DdsTexture.h"

#include "MediaFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace
{
    // The parts of the DDS header this reads (all little-endian 32-bit words after "DDS ").
    struct DdsHeader
    {
        std::uint32_t size, flags, height, width, pitch, depth, mipmaps;
        std::uint32_t reserved[11];
        std::uint32_t pixelSize, pixelFlags, fourCc, bits, redMask, greenMask, blueMask, alphaMask;
        std::uint32_t caps[4], reserved2;
    };
    static_assert(sizeof(DdsHeader) == 124, "the DDS header is 124 bytes");

    const std::uint32_t rgbFlag = 0x40;
    // The largest texture side OpenGL 3.2 drivers commonly take, and far more than the cube needs.
    const std::uint32_t largestSide = 16384;

    // The header and the levels it describes, as far as the file holds them: what is read of it.
    std::uint64_t levelBytes(const DdsHeader& header, std::uint64_t fileSize)
    {
        std::uint64_t total = 4 + sizeof header, width = header.width, height = header.height;
        for (std::uint32_t level = 0; level < std::max<std::uint32_t>(header.mipmaps, 1) && total < fileSize; ++level)
        {
            total += width * height * (header.bits / 8);
            width = std::max<std::uint64_t>(1, width / 2);
            height = std::max<std::uint64_t>(1, height / 2);
        }
        return std::min(total, fileSize);
    }

    int shiftOf(std::uint32_t mask)
    {
        int shift = 0;
        while (mask && !(mask & 1))
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }
}

// The texels of the largest texture it takes (16384 x 16384) may meet an address-space limit.
std::vector<TextureLevel> readDdsTexture(const std::string& path)
try
{
    // The header first: the file may be far longer than what it describes, or be no texture at all.
    const MediaFile file(path);
    std::string bytes = file.read(0, 4 + sizeof(DdsHeader));
    DdsHeader header;
    if (bytes.size() < 4 + sizeof header || std::memcmp(bytes.data(), "DDS ", 4) != 0)
        throw std::runtime_error(path + " is not a DDS file");
    std::memcpy(&header, bytes.data() + 4, sizeof header);
    if (!(header.pixelFlags & rgbFlag) || (header.bits != 24 && header.bits != 32))
        throw std::runtime_error(path + ": only uncompressed 24- or 32-bit colour is read here");
    if (header.width < 1 || header.width > largestSide || header.height < 1 || header.height > largestSide)
        throw std::runtime_error(path + ": a texture of " + std::to_string(header.width) + " x " +
                                 std::to_string(header.height) + " texels; each side takes 1 to " +
                                 std::to_string(largestSide));

    const std::size_t pixelBytes = header.bits / 8;
    bytes += file.read(bytes.size(), std::size_t(levelBytes(header, file.size()) - bytes.size()));
    const int shifts[3] = {shiftOf(header.redMask), shiftOf(header.greenMask), shiftOf(header.blueMask)};
    std::vector<TextureLevel> levels;
    std::size_t at = 4 + sizeof header;
    // Sides of at most largestSide keep every product well within std::size_t.
    int width = int(header.width), height = int(header.height);
    for (std::uint32_t level = 0; level < std::max<std::uint32_t>(header.mipmaps, 1); ++level)
    {
        const std::size_t texels = std::size_t(width) * std::size_t(height);
        if (texels * pixelBytes > bytes.size() - at)
            throw std::runtime_error(path + ": mipmap level " + std::to_string(level) + " is cut short");
        TextureLevel out{width, height, std::vector<unsigned char>(texels * 3)};
        for (std::size_t p = 0; p < texels; ++p)
        {
            std::uint32_t texel = 0;
            std::memcpy(&texel, &bytes[at + p * pixelBytes], pixelBytes);
            for (int c = 0; c < 3; ++c)
                out.rgb[p * 3 + c] = (texel >> shifts[c]) & 0xFF;
        }
        levels.push_back(std::move(out));
        at += texels * pixelBytes;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    return levels;
}
catch (const std::bad_alloc&)
{
    throw std::runtime_error(path + ": out of memory for its texels");
}
