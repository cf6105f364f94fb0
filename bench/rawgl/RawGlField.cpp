#include "RawGlField.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <stdexcept>

namespace
{
    // Throws with the driver's log after what unless the object's status is set.
    void requireStatus(unsigned object, GLenum status, void (*get)(GLuint, GLenum, GLint*),
                       void (*infoLog)(GLuint, GLsizei, GLsizei*, GLchar*), const std::string& what)
    {
        GLint done = 0;
        get(object, status, &done);
        if (done)
            return;
        char log[4096] = "";
        infoLog(object, sizeof log, nullptr, log);
        throw std::runtime_error(what + log);
    }

    unsigned compile(GLenum kind, const std::string& source, const char* name)
    {
        const unsigned shader = glCreateShader(kind);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        requireStatus(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog,
                      std::string(name) + " does not compile: ");
        return shader;
    }

    // The attribute names the engine binds for a mesh with one set of texture coordinates; the
    // instance matrix rows follow in the next three.
    const char* const attributes[] = {"vertex", "normal", "uv0", "uv1", "uv2", "uv3"};
    enum Attribute
    {
        Position,
        Normal,
        Uv0,
        Row0
    };
}

RawGlField::RawGlField(const CubeMesh& mesh, const std::vector<TextureLevel>& levels,
                       const std::string& vertexSource, const std::string& fragmentSource, std::size_t mostCubes)
    : indexCount(int(mesh.indices.size())), cubes(mostCubes)
{
    program = glCreateProgram();
    const unsigned vertexShader = compile(GL_VERTEX_SHADER, vertexSource, "HWBasicCube.vert");
    const unsigned fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource, "HWBasicCube.frag");
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    for (unsigned i = 0; i < sizeof attributes / sizeof *attributes; ++i)
        glBindAttribLocation(program, i, attributes[i]);
    glBindFragDataLocation(program, 0, "fragColour");
    glLinkProgram(program);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    requireStatus(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog,
                  "the cube's programs do not link: ");

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &meshBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, meshBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size()), mesh.vertices.data(), GL_STATIC_DRAW);
    auto meshAttribute = [&](Attribute attribute, int size, int offset) {
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, size, GL_FLOAT, GL_FALSE, mesh.vertexSize,
                              reinterpret_cast<const void*>(std::size_t(offset)));
    };
    meshAttribute(Position, 3, mesh.positionOffset);
    meshAttribute(Normal, 3, mesh.normalOffset);
    meshAttribute(Uv0, 2, mesh.uvOffset);

    glGenBuffers(1, &instanceBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cubes * 12 * sizeof(float)), nullptr, GL_STREAM_DRAW);
    for (int row = 0; row < 3; ++row)
    {
        glEnableVertexAttribArray(Row0 + row);
        glVertexAttribPointer(Row0 + row, 4, GL_FLOAT, GL_FALSE, 12 * sizeof(float),
                              reinterpret_cast<const void*>(std::size_t(row) * 4 * sizeof(float)));
        glVertexAttribDivisor(Row0 + row, 1);
    }
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(mesh.indices[0])),
                 mesh.indices.data(), GL_STATIC_DRAW);

    // The engine's default filtering (bilinear: linear within a level, the nearest level) and
    // the file's own mipmaps.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t level = 0; level < levels.size(); ++level)
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGB8, levels[level].width, levels[level].height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, levels[level].rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels.size()) - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    // The engine's default pass state: depth test less-or-equal with writes, clockwise faces
    // culled.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
}

RawGlField::~RawGlField()
{
    glDeleteTextures(1, &texture);
    const unsigned buffers[] = {meshBuffer, indexBuffer, instanceBuffer};
    glDeleteBuffers(3, buffers);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
}

void RawGlField::setScene(const float* viewProj, const float* lightPosition, const float* lightDiffuse,
                          const float* ambient)
{
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "viewProjMatrix"), 1, GL_FALSE, viewProj);
    glUniform4fv(glGetUniformLocation(program, "lightPosition"), 1, lightPosition);
    glUniform4fv(glGetUniformLocation(program, "lightDiffuse"), 1, lightDiffuse);
    glUniform4fv(glGetUniformLocation(program, "ambient"), 1, ambient);
    glUniform1i(glGetUniformLocation(program, "diffuseMap"), 0);
}

void RawGlField::upload(const std::vector<float>& rows)
{
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    drawn = rows.size() / 12;
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(rows.size() * sizeof(float)), rows.data());
}

void RawGlField::draw(float background)
{
    glClearColor(background, background, background, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindVertexArray(vertexArray);
    glDrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, GLsizei(drawn));
}

std::string RawGlField::renderer() const
{
    return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}
