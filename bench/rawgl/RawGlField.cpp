/*
 * Draws many copies of one cube mesh with a single OpenGL draw call a frame. The constructor
 * builds the program, both vertex arrays, the texture and the fixed pipeline state. setScene then
 * makes the program current and fills its uniforms; it has to run before the first draw, because
 * draw binds no program itself. upload takes twelve floats a cube, fills the buffers of the chosen
 * floor and records the cube count, which draw uses until the next upload.
 */
#include "rawgl/RawGlField.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <stdexcept>

namespace
{
    // Throws with the driver's log after what unless the object's status is set.
    void requireStatus(unsigned object, GLenum status, void (*get)(GLuint, GLenum, GLint*),
                       void (*infoLog)(GLuint, GLsizei, GLsizei*, GLchar*), const std::string& what)
    {
        GLint done = 0;
        get(object, status, &done);
        // Shaders and programs share this check because their status and log getters have the same
        // signatures. A longer log is cut to the array's size, and the empty initial string stands
        // if the driver writes nothing.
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
    // Each value is an index into attributes, which the constructor binds as locations: Row0 is 3,
    // so the matrix rows land on uv1, uv2 and uv3 at 3, 4 and 5.
    enum Attribute
    {
        Position,
        Normal,
        Uv0,
        Row0
    };

    // Position, normal and texture coordinates of every vertex of the mesh, eight floats each.
    std::vector<float> unpackVertices(const CubeMesh& mesh)
    {
        // vertexSize is the stride in bytes, so 768 bytes at 32 a vertex give 24 vertices and 192
        // floats. The copies go through memcpy because the source is raw bytes at offsets the mesh
        // sets.
        const std::size_t count = mesh.vertices.size() / mesh.vertexSize;
        std::vector<float> vertices(count * 8);
        for (std::size_t v = 0; v < count; ++v)
        {
            const unsigned char* vertex = &mesh.vertices[v * mesh.vertexSize];
            std::memcpy(&vertices[v * 8], vertex + mesh.positionOffset, 3 * sizeof(float));
            std::memcpy(&vertices[v * 8 + 3], vertex + mesh.normalOffset, 3 * sizeof(float));
            std::memcpy(&vertices[v * 8 + 6], vertex + mesh.uvOffset, 2 * sizeof(float));
        }
        return vertices;
    }
}

// Both floors' objects are made whichever is chosen; floor only selects the path in upload and
// draw. The mesh, levels and sources need to live only through this call, since GL copies the data
// it is given and the CPU side keeps its own vertices and indices.
RawGlField::RawGlField(const CubeMesh& mesh, const std::vector<TextureLevel>& levels,
                       const std::string& vertexSource, const std::string& fragmentSource, Floor floor)
    : floor(floor), indexCount(int(mesh.indices.size())), cubeVertices(unpackVertices(mesh)),
      cubeIndices(mesh.indices)
{
    program = glCreateProgram();
    const unsigned vertexShader = compile(GL_VERTEX_SHADER, vertexSource, "HWBasicCube.vert");
    const unsigned fragmentShader = compile(GL_FRAGMENT_SHADER, fragmentSource, "HWBasicCube.frag");
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    // Attribute and output locations take effect only at the next link, so they are bound before
    // glLinkProgram.
    for (unsigned i = 0; i < sizeof attributes / sizeof *attributes; ++i)
        glBindAttribLocation(program, i, attributes[i]);
    glBindFragDataLocation(program, 0, "fragColour");
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; it goes when the program is deleted.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    requireStatus(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog,
                  "the cube's programs do not link: ");

    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &meshBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, meshBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size()), mesh.vertices.data(), GL_STATIC_DRAW);
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so
    // meshBuffer has to stay bound for these three calls and instanceBuffer for the rows after
    // them.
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
    // Row n starts 16 * n bytes into a 48-byte matrix. A divisor of 1 moves on once per instance,
    // not once per vertex, so all the vertices of a cube read the same three rows.
    for (int row = 0; row < 3; ++row)
    {
        glEnableVertexAttribArray(Row0 + row);
        glVertexAttribPointer(Row0 + row, 4, GL_FLOAT, GL_FALSE, 12 * sizeof(float),
                              reinterpret_cast<const void*>(std::size_t(row) * 4 * sizeof(float)));
        glVertexAttribDivisor(Row0 + row, 1);
    }
    glGenBuffers(1, &indexBuffer);
    // The index buffer binding belongs to the bound vertex array, so this must come before
    // fieldArray is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(mesh.indices[0])),
                 mesh.indices.data(), GL_STATIC_DRAW);

    glGenVertexArrays(1, &fieldArray);
    glBindVertexArray(fieldArray);
    glGenBuffers(1, &fieldBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, fieldBuffer);
    // Offsets here count floats: the normal at 3 is byte 12, the texture coordinates at 6 are byte
    // 24, within a 32-byte vertex. The matrix rows stay disabled in this array so that draw can
    // supply them as constants.
    auto fieldAttribute = [&](Attribute attribute, int size, int offset) {
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, size, GL_FLOAT, GL_FALSE, 8 * sizeof(float),
                              reinterpret_cast<const void*>(std::size_t(offset) * sizeof(float)));
    };
    fieldAttribute(Position, 3, 0);
    fieldAttribute(Normal, 3, 3);
    fieldAttribute(Uv0, 2, 6);
    glGenBuffers(1, &fieldIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, fieldIndexBuffer);
    glBindVertexArray(0);

    // The engine's default filtering (bilinear: linear within a level, the nearest level) and
    // the file's own mipmaps.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are read without padding. Under the default alignment of 4, a level 2 pixels wide would
    // be read as 8 bytes a row instead of 6.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (std::size_t level = 0; level < levels.size(); ++level)
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGB8, levels[level].width, levels[level].height, 0, GL_RGB,
                     GL_UNSIGNED_BYTE, levels[level].rgb.data());
    // The last level is named because a chain that stops before 1x1 would otherwise leave the
    // texture incomplete: 5 levels give a maximum of 4.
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
    // The context must still be current here, so this object has to be destroyed before the window
    // that owns it.
    const unsigned buffers[] = {meshBuffer, indexBuffer, instanceBuffer, fieldBuffer, fieldIndexBuffer};
    glDeleteBuffers(5, buffers);
    const unsigned arrays[] = {vertexArray, fieldArray};
    glDeleteVertexArrays(2, arrays);
    glDeleteProgram(program);
}

void RawGlField::setScene(const float* viewProj, const float* lightPosition, const float* lightDiffuse,
                          const float* ambient)
{
    // glUniform calls act on the current program, so this comes first. A uniform the linker
    // dropped has location -1, which GL ignores silently.
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "viewProjMatrix"), 1, GL_FALSE, viewProj);
    glUniform4fv(glGetUniformLocation(program, "lightPosition"), 1, lightPosition);
    glUniform4fv(glGetUniformLocation(program, "lightDiffuse"), 1, lightDiffuse);
    glUniform4fv(glGetUniformLocation(program, "ambient"), 1, ambient);
    // Texture unit 0 is the one active by default, where the constructor bound the texture.
    glUniform1i(glGetUniformLocation(program, "diffuseMap"), 0);
}

void RawGlField::upload(const std::vector<float>& rows)
{
    // Twelve floats make one cube, so 36 floats give 3. Empty rows give 0, and draw then only
    // clears.
    drawn = rows.size() / 12;
    if (floor == Floor::Pretransformed)
        return uploadTransformed(rows);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    // A new store each time, as the engine discards an instance buffer it refills, so that the
    // driver need not wait for the last frame's draw.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(rows.size() * sizeof(float)), rows.data(), GL_STREAM_DRAW);
}

void RawGlField::uploadTransformed(const std::vector<float>& rows)
{
    // This counts floats, not vertices: a cube of 24 vertices has 192.
    const std::size_t perCube = cubeVertices.size();
    fieldVertices.resize(drawn * perCube);
    float* out = fieldVertices.data();
    for (std::size_t cube = 0; cube < drawn; ++cube)
    {
        const float* m = &rows[cube * 12];
        for (std::size_t v = 0; v < perCube; v += 8, out += 8)
        {
            const float* p = &cubeVertices[v];
            for (int row = 0; row < 3; ++row)
            {
                // The fourth element is the translation and applies to positions only. With r =
                // {2, 0, 0, 5}, a position of (1, 0, 0) gives 7, while a normal of (1, 0, 0) gives
                // 2.
                const float* r = m + row * 4;
                out[row] = r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3];
                // The shader normalises the normal, which takes out the cube's scale.
                out[3 + row] = r[0] * p[3] + r[1] * p[4] + r[2] * p[5];
            }
            out[6] = p[6];
            out[7] = p[7];
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, fieldBuffer);
    // A new store each time, as for the instance data.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(fieldVertices.size() * sizeof(float)), fieldVertices.data(),
                 GL_STREAM_DRAW);
    // draw reads only the first drawn cubes' indices, so a buffer built for 100 cubes also serves
    // 60.
    if (drawn <= indexedCubes)
        return;
    // Indices only grow: those of the first k cubes are the same for any later count.
    const std::size_t vertices = perCube / 8;
    // Each cube's indices are shifted past the vertices of the cubes before it: with 24 vertices a
    // cube, index 5 of cube 2 becomes 53. They are 32-bit because 3000 such cubes already need
    // 72000 vertices, more than 16 bits can number.
    std::vector<std::uint32_t> indices(drawn * cubeIndices.size());
    for (std::size_t cube = 0; cube < drawn; ++cube)
        for (std::size_t i = 0; i < cubeIndices.size(); ++i)
            indices[cube * cubeIndices.size() + i] = std::uint32_t(cube * vertices + cubeIndices[i]);
    // Binding the array brings back fieldIndexBuffer as its element buffer, which the constructor
    // attached, so the data goes there.
    glBindVertexArray(fieldArray);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    indexedCubes = drawn;
}

void RawGlField::draw(float background)
{
    glClearColor(background, background, background, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (drawn == 0)
        return;
    if (floor == Floor::Instanced)
    {
        glBindVertexArray(vertexArray);
        // The index type matches the mesh's 16-bit indices, and the null pointer is a byte offset
        // of 0 into the bound index buffer.
        glDrawElementsInstanced(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, GLsizei(drawn));
        return;
    }
    glBindVertexArray(fieldArray);
    // World-space vertices: the matrix attributes stand at the identity's rows.
    glVertexAttrib4f(Row0, 1, 0, 0, 0);
    // These constants are context state, not part of the vertex array, and apply because
    // fieldArray leaves the three row attributes disabled.
    glVertexAttrib4f(Row0 + 1, 0, 1, 0, 0);
    glVertexAttrib4f(Row0 + 2, 0, 0, 1, 0);
    glDrawElements(GL_TRIANGLES, GLsizei(drawn * cubeIndices.size()), GL_UNSIGNED_INT, nullptr);
}

std::string RawGlField::renderer() const
{
    return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}
