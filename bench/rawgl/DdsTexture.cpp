#include "rawgl/DdsTexture.h"

#include "DdsHeader.h"
#include "rawgl/MediaFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

namespace
{
    // The largest texture side OpenGL 3.2 drivers commonly take, and far more than the cube needs.
    const std::uint32_t largestSide = 16384;

    // The header and the levels it describes, as far as the file holds them: what is read of it.
    // Sides of at most largestSide keep every level's size within 64 bits.
    std::uint64_t describedBytes(const DdsHeader& header, std::uint64_t fileSize)
    {
        std::uint64_t total = DdsHeader::fileHeadSize;
        for (std::uint32_t level = 0; level < header.levels() && total < fileSize; ++level)
            total += *header.levelBytes(level);
        return std::min(total, fileSize);
    }

    // Counts the zero bits below the mask: 0x00ff0000 gives 16. A mask of zero gives 0 rather than
    // looping for ever.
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
    std::string bytes = file.read(0, DdsHeader::fileHeadSize);
    const std::optional<DdsHeader> read =
        bytes.size() < DdsHeader::fileHeadSize
            ? std::nullopt
            : DdsHeader::read(reinterpret_cast<const unsigned char*>(bytes.data()));
    if (!read)
        throw std::runtime_error(path + " is not a DDS file");
    const DdsHeader& header = *read;
    if (header.compressed() || !(header.pixelFlags & DdsHeader::rgbFlag) || (header.bits != 24 && header.bits != 32))
        throw std::runtime_error(path + ": only uncompressed 24- or 32-bit colour is read here");
    if (header.width < 1 || header.width > largestSide || header.height < 1 || header.height > largestSide)
        throw std::runtime_error(path + ": a texture of " + std::to_string(header.width) + " x " +
                                 std::to_string(header.height) + " texels; each side takes 1 to " +
                                 std::to_string(largestSide));

    const std::size_t pixelBytes = header.bits / 8;
    bytes += file.read(bytes.size(), std::size_t(describedBytes(header, file.size()) - bytes.size()));
    const int shifts[3] = {shiftOf(header.redMask), shiftOf(header.greenMask), shiftOf(header.blueMask)};
    std::vector<TextureLevel> levels;
    std::size_t at = DdsHeader::fileHeadSize;
    // Sides of at most largestSide keep every product well within std::size_t.
    int width = int(header.width), height = int(header.height);
    for (std::uint32_t level = 0; level < header.levels(); ++level)
    {
        const std::size_t texels = std::size_t(width) * std::size_t(height);
        const std::size_t levelSize = std::size_t(*header.levelBytes(level));
        if (levelSize > bytes.size() - at)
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
        at += levelSize;
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    return levels;
}
catch (const std::bad_alloc&)
{
    throw std::runtime_error(path + ": out of memory for its texels");
}
