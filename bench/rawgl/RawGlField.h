// The cube field's OpenGL objects: the cube's vertex and index buffers, the per-instance matrix
// buffer (three vec4 rows a cube, in the attributes uv1..uv3), the texture with its mipmaps and
// the linked GLSL program; and the one instanced draw of every cube. Needs a current context.
#pragma once

#include "CubeMeshFile.h"
#include "DdsTexture.h"

#include <cstddef>
#include <string>
#include <vector>

class RawGlField
{
public:
    // Throws std::runtime_error with the driver's log when a program does not compile or link.
    RawGlField(const CubeMesh& mesh, const std::vector<TextureLevel>& texture, const std::string& vertexSource,
               const std::string& fragmentSource, std::size_t mostCubes);
    ~RawGlField();
    RawGlField(const RawGlField&) = delete;
    RawGlField& operator=(const RawGlField&) = delete;

    // viewProj column-major; the light's world position (w = 0: directional) and colours.
    void setScene(const float* viewProj, const float* lightPosition, const float* lightDiffuse, const float* ambient);
    // Three matrix rows a cube, one cube after another: the cubes the next draws show.
    void upload(const std::vector<float>& rows);
    void draw(float background);
    std::string renderer() const;

private:
    unsigned program = 0, vertexArray = 0, meshBuffer = 0, indexBuffer = 0, instanceBuffer = 0, texture = 0;
    int indexCount = 0;
    std::size_t cubes = 0;
    std::size_t drawn = 0;
};
