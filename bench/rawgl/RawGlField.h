// The cube field's OpenGL objects and its one draw a frame, on either floor: instanced (the
// cube's vertex and index buffers and a per-instance matrix buffer, three vec4 rows a cube in the
// attributes uv1..uv3, one glDrawElementsInstanced) or pre-transformed (the seen cubes' vertices
// transformed on the CPU into one buffer, as the engine's static geometry holds them, drawn with
// one glDrawElements, the matrix attributes held at identity). Both share the texture with its
// mipmaps and the linked GLSL program. Needs a current context.
#pragma once

#include "rawgl/CubeMeshFile.h"
#include "rawgl/DdsTexture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Floor
{
    Instanced,
    Pretransformed,
};

class RawGlField
{
public:
    // Throws std::runtime_error with the driver's log when a program does not compile or link.
    RawGlField(const CubeMesh& mesh, const std::vector<TextureLevel>& texture, const std::string& vertexSource,
               const std::string& fragmentSource, Floor floor);
    ~RawGlField();
    RawGlField(const RawGlField&) = delete;
    RawGlField& operator=(const RawGlField&) = delete;

    // viewProj column-major; the light's world position (w = 0: directional) and colours.
    void setScene(const float* viewProj, const float* lightPosition, const float* lightDiffuse, const float* ambient);
    // Three matrix rows a cube, one cube after another: the cubes the next draws show.
    void upload(const std::vector<float>& rows);
    void draw(float background);
    std::string renderer() const;
    // What the last draw drew: cubes, triangles, and draw calls (none when no cube was in view).
    std::size_t cubesDrawn() const { return drawn; }
    std::size_t triangles() const { return drawn * std::size_t(indexCount) / 3; }
    std::size_t batches() const { return drawn > 0; }

private:
    void uploadTransformed(const std::vector<float>& rows);

    const Floor floor;
    unsigned program = 0, vertexArray = 0, meshBuffer = 0, indexBuffer = 0, instanceBuffer = 0, texture = 0;
    // Pre-transformed: the field's vertex and index buffers.
    unsigned fieldArray = 0, fieldBuffer = 0, fieldIndexBuffer = 0;
    int indexCount = 0;
    std::size_t drawn = 0;
    // The cube's vertices as position, normal, texture coordinates (eight floats), and its indices.
    std::vector<float> cubeVertices;
    std::vector<std::uint16_t> cubeIndices;
    std::vector<float> fieldVertices;
    // Cubes the pre-transformed index buffer holds indices for.
    std::size_t indexedCubes = 0;
};
