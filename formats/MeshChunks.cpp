/*
 * Reads chunks and values out of a mesh file held in memory, with valueAt and firstId both going
 * through the bounds check in copyAt.
 */
#include "MeshChunks.h"

#include <cstring>

MeshChunks::MeshChunks(std::string bytes) : bytes(std::move(bytes))
{
}

std::uint16_t MeshChunks::firstId() const
{
    std::uint16_t id = 0;
    // Must not use valueAt, which asks swapped for the byte order and would come back here without
    // end.
    copyAt(0, &id, sizeof id);
    return id;
}

MeshChunks::Fault MeshChunks::chunkAt(std::size_t offset, std::size_t limit, Chunk& chunk) const
{
    if (offset > limit || limit - offset < headSize || !valueAt(offset, chunk.id) ||
        !valueAt(offset + sizeof chunk.id, chunk.length))
        return Fault::HeadCutShort;
    chunk.begin = offset;
    chunk.end = offset + chunk.length;
    if (chunk.length < headSize)
        return Fault::ShorterThanHead;
    // Compared with the room left, not with chunk.end, because that sum could wrap where size_t
    // has 32 bits.
    if (chunk.length > limit - offset)
        return Fault::PastLimit;
    return Fault::None;
}

std::optional<std::size_t> MeshChunks::lineEnd(std::size_t offset, std::size_t limit) const
{
    const std::size_t end = bytes.find('\n', offset);
    if (end == std::string::npos || end >= limit)
        return std::nullopt;
    return end;
}

bool MeshChunks::copyAt(std::size_t offset, void* out, std::size_t count) const
{
    if (offset > bytes.size() || count > bytes.size() - offset)
        return false;
    std::memcpy(out, bytes.data() + offset, count);
    return true;
}

float MeshChunks::swap(float value)
{
    std::uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    // Swapped as an integer, since reversed bytes need not form a valid float.
    raw = swap(raw);
    std::memcpy(&value, &raw, sizeof value);
    return value;
}
