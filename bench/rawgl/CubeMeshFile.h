// The cube's geometry read straight from the engine's serialised mesh file (Cube_d.mesh), without
// the engine: the first sub-mesh's 16-bit indices and its interleaved vertex buffer, in the layout
// the file declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CubeMesh
{
    std::vector<std::uint16_t> indices;
    std::vector<unsigned char> vertices;
    std::uint16_t vertexSize = 0;
    // Byte offsets of position (3 floats), normal (3 floats) and first texture coordinates
    // (2 floats) in a vertex.
    int positionOffset = -1;
    int normalOffset = -1;
    int uvOffset = -1;
};

// Throws std::runtime_error naming the file and what it lacks.
CubeMesh readCubeMesh(const std::string& path);
