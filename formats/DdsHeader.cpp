/*
 * Works out from a DDS header how many bytes of image data should follow it. read copies the
 * header out of the file's first bytes, levelBytes sizes one mipmap level, and imageBytes adds the
 * levels up and multiplies by the faces. An empty size means the count overflowed; 0 means a
 * format that cannot be sized.
 */
#include "DdsHeader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
    const std::uint32_t fourCcFlag = 0x4, mipmapCaps = 0x400000, cubeMapCaps = 0x200, volumeCaps = 0x200000;

    // The bytes of one 4x4 block of a block-compressed format, or 0 for a format whose size is
    // not known here.
    std::uint64_t blockBytes(std::uint32_t code)
    {
        const std::string fourCc(reinterpret_cast<const char*>(&code), sizeof code);
        if (fourCc == "DXT1" || fourCc == "ATI1" || fourCc == "BC4U" || fourCc == "BC4S")
            return 8;
        if (fourCc == "DXT2" || fourCc == "DXT3" || fourCc == "DXT4" || fourCc == "DXT5" || fourCc == "ATI2" ||
            fourCc == "BC5U" || fourCc == "BC5S")
            return 16;
        return 0;
    }

    // A side at a level: halved once a level, never below 1.
    std::uint64_t sideAt(std::uint64_t side, std::uint32_t level)
    {
        // Sides come from 32-bit fields, so 32 halvings leave nothing, and shifting a 64-bit value
        // by 64 or more would be undefined. A side of 5 goes 5, 2, 1, 1.
        return level >= 32 ? 1 : std::max<std::uint64_t>(side >> level, 1);
    }

    // The product, or nothing where it does not fit.
    std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors)
    {
        std::uint64_t result = 1;
        for (const std::uint64_t factor : factors)
            if (__builtin_mul_overflow(result, factor, &result))
                return std::nullopt;
        return result;
    }
}

std::optional<DdsHeader> DdsHeader::read(const unsigned char* head)
{
    DdsHeader header;
    std::memcpy(&header, head + 4, sizeof header);
    if (std::memcmp(head, "DDS ", 4) != 0 || header.size != sizeof header)
        return std::nullopt;
    return header;
}

std::uint32_t DdsHeader::levels() const
{
    return (caps[0] & mipmapCaps) && mipmaps > 0 ? mipmaps : 1;
}

std::uint32_t DdsHeader::faces() const
{
    return (caps[1] & cubeMapCaps) ? 6 : 1;
}

bool DdsHeader::compressed() const
{
    return pixelFlags & fourCcFlag;
}

std::optional<std::uint64_t> DdsHeader::levelBytes(std::uint32_t level) const
{
    const std::uint64_t block = compressed() ? blockBytes(fourCc) : 0;
    // An uncompressed format can be sized only if a texel fills whole bytes.
    if (compressed() ? block == 0 : bits == 0 || bits % 8 != 0)
        return 0;
    const std::uint64_t width = sideAt(this->width, level), height = sideAt(this->height, level);
    const std::uint64_t depth = sideAt((caps[1] & volumeCaps) ? std::max<std::uint32_t>(this->depth, 1) : 1, level);
    // Partly covered blocks are stored whole: a 5x5 DXT1 level takes 2 x 2 blocks of 8 bytes, 32
    // in all.
    if (block)
        return product({(width + 3) / 4, (height + 3) / 4, block, depth});
    return product({width, height, depth, bits / 8});
}

std::optional<std::uint64_t> DdsHeader::imageBytes() const
{
    std::uint64_t face = 0;
    for (std::uint32_t level = 0; level < levels(); ++level)
    {
        const std::optional<std::uint64_t> bytes = levelBytes(level);
        if (!bytes || __builtin_add_overflow(face, *bytes, &face))
            return std::nullopt;
        // From 32 levels on every side is 1: the rest are as large as this one.
        if (level == 32)
        {
            // A header may claim billions of levels, so the loop stops here and multiplies
            // instead. With 40 levels, 0 to 32 are already added and 40 - 32 - 1 = 7 remain.
            const std::optional<std::uint64_t> rest = product({*bytes, levels() - level - 1});
            if (!rest || __builtin_add_overflow(face, *rest, &face))
                return std::nullopt;
            break;
        }
    }
    return product({face, faces()});
}
