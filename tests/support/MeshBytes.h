// Damaged copies of a serialised mesh, made by hand in the engine's mesh file layout: a uint16
// header id and a version line, then chunks of a uint16 id and a uint32 length that counts the
// chunk's own six bytes; the mesh chunk opens with a one-byte flag. Little-endian, as the engine
// writes them here.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace MeshBytes
{
    const std::uint16_t meshChunkId = 0x3000;
    const std::uint16_t subMeshChunkId = 0x4000;
    const std::uint16_t skeletonLinkChunkId = 0x6000;
    const std::uint16_t boundsChunkId = 0x9000;
    const std::size_t chunkHeadSize = 6;

    inline std::string chunk(std::uint16_t id, const std::string& content)
    {
        std::string bytes(chunkHeadSize, '\0');
        const std::uint32_t length = std::uint32_t(bytes.size() + content.size());
        std::memcpy(&bytes[0], &id, sizeof(id));
        std::memcpy(&bytes[2], &length, sizeof(length));
        return bytes + content;
    }

    inline std::string header(const std::string& mesh)
    {
        return mesh.substr(0, mesh.find('\n') + 1);
    }

    // A mesh chunk that holds nothing but its flag.
    inline std::string withoutSubMesh(const std::string& mesh)
    {
        return header(mesh) + chunk(meshChunkId, std::string(1, '\0'));
    }

    // The mesh with one more chunk at the end of its mesh chunk, whose length grows to match.
    inline std::string withExtraChunk(const std::string& mesh, const std::string& extra)
    {
        const std::string head = header(mesh);
        return head + chunk(meshChunkId, mesh.substr(head.size() + chunkHeadSize) + extra);
    }

    inline std::string linkingSkeleton(const std::string& mesh, const std::string& skeleton)
    {
        return withExtraChunk(mesh, chunk(skeletonLinkChunkId, skeleton + "\n"));
    }

    // Where the mesh chunk's first sub-mesh chunk starts.
    inline std::size_t subMeshAt(const std::string& mesh)
    {
        for (std::size_t at = header(mesh).size() + chunkHeadSize + 1; at + chunkHeadSize <= mesh.size();)
        {
            std::uint16_t id;
            std::uint32_t length;
            std::memcpy(&id, &mesh[at], sizeof(id));
            std::memcpy(&length, &mesh[at + 2], sizeof(length));
            if (id == subMeshChunkId)
                return at;
            at += length;
        }
        throw std::logic_error("the mesh has no sub-mesh chunk");
    }

    // Where the first sub-mesh's index count lies: after its material line and its
    // shared-vertices flag.
    inline std::size_t indexCountAt(const std::string& mesh)
    {
        const std::size_t content = subMeshAt(mesh) + chunkHeadSize;
        return mesh.find('\n', content) + 2;
    }

    // The first sub-mesh with its index count replaced; its indices stay as they are.
    inline std::string withIndexCount(std::string mesh, std::uint32_t count)
    {
        std::memcpy(&mesh[indexCountAt(mesh)], &count, sizeof(count));
        return mesh;
    }

    // The first sub-mesh with its first 16-bit index replaced: after the index count and the
    // one-byte flag for 32-bit indices.
    inline std::string withFirstIndex(std::string mesh, std::uint16_t index)
    {
        std::memcpy(&mesh[indexCountAt(mesh) + sizeof(std::uint32_t) + 1], &index, sizeof(index));
        return mesh;
    }

    // The first chunk inside the first sub-mesh's geometry (after the index count, the one-byte
    // flag for 32-bit indices, the 16-bit indices, the geometry chunk's head and its vertex count)
    // with its length replaced.
    inline std::string withFirstGeometryChunkLength(std::string mesh, std::uint32_t length)
    {
        const std::size_t countAt = indexCountAt(mesh);
        std::uint32_t indices;
        std::memcpy(&indices, &mesh[countAt], sizeof(indices));
        const std::size_t geometryAt = countAt + sizeof(indices) + 1 + 2 * std::size_t(indices);
        const std::size_t firstChunkAt = geometryAt + chunkHeadSize + sizeof(std::uint32_t);
        std::memcpy(&mesh[firstChunkAt + 2], &length, sizeof(length));
        return mesh;
    }

    // Minimum corner x y z, maximum corner x y z, bounding radius.
    using Bounds = std::array<float, 7>;

    // The mesh with the content of its bounds chunk, a chunk of the mesh chunk, replaced.
    inline std::string withBounds(std::string mesh, const Bounds& bounds)
    {
        for (std::size_t at = header(mesh).size() + chunkHeadSize + 1; at + chunkHeadSize <= mesh.size();)
        {
            std::uint16_t id;
            std::uint32_t length;
            std::memcpy(&id, &mesh[at], sizeof(id));
            std::memcpy(&length, &mesh[at + 2], sizeof(length));
            if (id == boundsChunkId && length == chunkHeadSize + sizeof(bounds))
            {
                std::memcpy(&mesh[at + chunkHeadSize], bounds.data(), sizeof(bounds));
                return mesh;
            }
            at += length;
        }
        throw std::logic_error("the mesh has no bounds chunk");
    }
}
