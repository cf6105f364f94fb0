// The engine's serialised mesh (Cube_d.mesh) read as chunks, without the engine: a header (its
// id and the serialiser's version line), then chunks of a 16-bit id and a 32-bit length that
// counts the chunk's own 6-byte head, holding fields and chunks of their own. The header's id
// also tells the byte order the file was written in. Every read is checked against the bytes
// there are; what a fault is called is the caller's to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class MeshChunks
{
public:
    // Chunk ids, as the engine's mesh format numbers them.
    static constexpr std::uint16_t header = 0x1000;
    static constexpr std::uint16_t mesh = 0x3000;
    static constexpr std::uint16_t subMesh = 0x4000;
    static constexpr std::uint16_t geometry = 0x5000;
    static constexpr std::uint16_t vertexDeclaration = 0x5100;
    static constexpr std::uint16_t vertexElement = 0x5110;
    static constexpr std::uint16_t vertexBuffer = 0x5200;
    static constexpr std::uint16_t vertexBufferData = 0x5210;
    static constexpr std::uint16_t skeletonLink = 0x6000;
    static constexpr std::uint16_t bounds = 0x9000;
    static constexpr std::size_t headSize = sizeof(std::uint16_t) + sizeof(std::uint32_t);

    struct Chunk
    {
        std::uint16_t id;
        std::uint32_t length;
        std::size_t begin, end;
        std::size_t body() const { return begin + headSize; }
    };

    // Why no chunk stands where one was looked for.
    enum class Fault
    {
        None,
        // Fewer bytes than a chunk's head remain before the limit.
        HeadCutShort,
        // Its length is less than its own head: a reader would read it again and again.
        ShorterThanHead,
        // It claims to end past the limit.
        PastLimit,
    };

    explicit MeshChunks(std::string bytes);

    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.size() < sizeof(std::uint16_t); }
    // The file's first id as written; and whether it is the header's, and in which byte order.
    std::uint16_t firstId() const;
    bool opensWithHeader() const { return !empty() && (firstId() == header || swap(firstId()) == header); }
    bool swapped() const { return !empty() && firstId() != header && swap(firstId()) == header; }

    // The chunk whose head stands at offset and that must end by limit, or fault says why not.
    Fault chunkAt(std::size_t offset, std::size_t limit, Chunk& chunk) const;
    // Where the line from offset ends (its '\n'), if it ends before limit.
    std::optional<std::size_t> lineEnd(std::size_t offset, std::size_t limit) const;
    std::string text(std::size_t from, std::size_t to) const { return bytes.substr(from, to - from); }
    // A value at offset, in the file's byte order; false where it would pass the file's end.
    template <typename T> bool valueAt(std::size_t offset, T& value) const
    {
        if (!copyAt(offset, &value, sizeof value))
            return false;
        value = inOrder(value);
        return true;
    }
    // count bytes as they stand from offset; false where they would pass the file's end.
    bool copyAt(std::size_t offset, void* out, std::size_t count) const;

private:
    static std::uint8_t swap(std::uint8_t value) { return value; }
    static std::uint16_t swap(std::uint16_t value) { return std::uint16_t((value >> 8) | (value << 8)); }
    static std::uint32_t swap(std::uint32_t value)
    {
        return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
    }
    static float swap(float value);
    template <typename T> T inOrder(T value) const { return swapped() ? swap(value) : value; }

    std::string bytes;
};
