// The DDS texture file (KestrinCube.dds) read as its header describes it, without the engine: the
// magic "DDS ", a 124-byte header of little-endian 32-bit words, then every face's mipmap levels,
// largest first. Levels are counted as the engine's DDS reader counts them. What a fault is called
// is the caller's to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct DdsHeader
{
    std::uint32_t size, flags, height, width, pitch, depth, mipmaps;
    std::uint32_t reserved[11];
    std::uint32_t pixelSize, pixelFlags, fourCc, bits, redMask, greenMask, blueMask, alphaMask;
    std::uint32_t caps[4], reserved2;

    // The magic and the header: the bytes before the first level.
    static constexpr std::size_t fileHeadSize = 128;
    // Uncompressed texels with red, green and blue masks.
    static constexpr std::uint32_t rgbFlag = 0x40;

    // The header of a file whose first fileHeadSize bytes are head; nothing unless they are the
    // magic and a header that gives its own size as 124.
    static std::optional<DdsHeader> read(const unsigned char* head);

    // Levels of each face: mipmaps where the header says it holds mipmaps, else one.
    std::uint32_t levels() const;
    std::uint32_t faces() const;
    // Whether a four-character code names the format, as compressed formats are named.
    bool compressed() const;
    // The bytes that level `level` of one face takes; nothing where they are more than a 64-bit
    // count holds; 0 for a format whose size is not known here.
    std::optional<std::uint64_t> levelBytes(std::uint32_t level) const;
    // The bytes that all faces' levels take after the head, as levelBytes says.
    std::optional<std::uint64_t> imageBytes() const;
};
static_assert(sizeof(DdsHeader) == 124, "the DDS header is 124 bytes");
