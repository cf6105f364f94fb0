#include "CubeMeshFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{
    // Chunk ids and element codes of the engine's mesh format (OgreMeshFileFormat.h,
    // OgreHardwareVertexBuffer.h). Each chunk: a 16-bit id, a 32-bit length that counts its own
    // six header bytes, then its fields and sub-chunks.
    const std::uint16_t header = 0x1000;
    const std::uint16_t mesh = 0x3000;
    const std::uint16_t subMesh = 0x4000;
    const std::uint16_t geometry = 0x5000;
    const std::uint16_t vertexDeclaration = 0x5100;
    const std::uint16_t vertexElement = 0x5110;
    const std::uint16_t vertexBuffer = 0x5200;
    const std::uint16_t vertexBufferData = 0x5210;
    const std::uint16_t semanticPosition = 1, semanticNormal = 4, semanticTexture = 7;
    const std::size_t chunkHeader = 6;

    class Reader
    {
    public:
        Reader(const std::string& path, std::vector<unsigned char> bytes) : path(path), bytes(std::move(bytes)) {}

        template <typename T> T read()
        {
            T value;
            need(sizeof value);
            std::memcpy(&value, &bytes[at], sizeof value);
            at += sizeof value;
            return value;
        }

        std::string line()
        {
            std::string text;
            while (true)
            {
                const char c = read<char>();
                if (c == '\n')
                    return text;
                text += c;
            }
        }

        void take(void* out, std::size_t size)
        {
            need(size);
            std::memcpy(out, &bytes[at], size);
            at += size;
        }

        bool atEnd() const { return at >= bytes.size(); }
        std::size_t position() const { return at; }
        void seek(std::size_t to) { at = to; }

        [[noreturn]] void fail(const std::string& what) const
        {
            throw std::runtime_error(path + ": " + what);
        }

    private:
        void need(std::size_t size) const
        {
            if (at + size > bytes.size())
                fail("ends in the middle of a chunk");
        }

        const std::string path;
        const std::vector<unsigned char> bytes;
        std::size_t at = 0;
    };

    void readVertexDeclaration(Reader& in, std::size_t end, CubeMesh& cube)
    {
        while (in.position() < end)
        {
            const std::uint16_t id = in.read<std::uint16_t>();
            in.read<std::uint32_t>();  // length: an element has fixed fields
            if (id != vertexElement)
                in.fail("unexpected chunk in the vertex declaration");
            const std::uint16_t source = in.read<std::uint16_t>();
            in.read<std::uint16_t>();  // type: implied by the semantic for this mesh
            const std::uint16_t semantic = in.read<std::uint16_t>();
            const std::uint16_t offset = in.read<std::uint16_t>();
            const std::uint16_t index = in.read<std::uint16_t>();
            if (source != 0)
                in.fail("the cube's vertex elements must all lie in buffer 0");
            if (semantic == semanticPosition)
                cube.positionOffset = offset;
            else if (semantic == semanticNormal)
                cube.normalOffset = offset;
            else if (semantic == semanticTexture && index == 0)
                cube.uvOffset = offset;
        }
    }

    void readGeometry(Reader& in, std::size_t end, CubeMesh& cube)
    {
        const std::uint32_t vertexCount = in.read<std::uint32_t>();
        while (in.position() < end)
        {
            const std::size_t start = in.position();
            const std::uint16_t id = in.read<std::uint16_t>();
            const std::uint32_t length = in.read<std::uint32_t>();
            if (id == vertexDeclaration)
                readVertexDeclaration(in, start + length, cube);
            else if (id == vertexBuffer)
            {
                in.read<std::uint16_t>();  // bind index: the cube has one buffer
                cube.vertexSize = in.read<std::uint16_t>();
                if (in.read<std::uint16_t>() != vertexBufferData)
                    in.fail("a vertex buffer without its data");
                in.read<std::uint32_t>();
                cube.vertices.resize(std::size_t(vertexCount) * cube.vertexSize);
                in.take(cube.vertices.data(), cube.vertices.size());
            }
            in.seek(start + length);
        }
    }
}

CubeMesh readCubeMesh(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open the mesh file " + path);
    Reader in(path, std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {}));
    if (in.read<std::uint16_t>() != header)
        in.fail("is not a serialised mesh");
    in.line();  // serialiser version

    CubeMesh cube;
    while (!in.atEnd() && cube.vertices.empty())
    {
        const std::size_t start = in.position();
        const std::uint16_t id = in.read<std::uint16_t>();
        const std::uint32_t length = in.read<std::uint32_t>();
        if (id == mesh)
        {
            in.read<bool>();  // skeletally animated
            continue;         // its sub-chunks follow
        }
        if (id == subMesh)
        {
            in.line();  // material name
            if (in.read<bool>())
                in.fail("the cube's sub-mesh must have vertices of its own");
            const std::uint32_t indexCount = in.read<std::uint32_t>();
            if (in.read<bool>())
                in.fail("the cube's indices must be 16-bit");
            cube.indices.resize(indexCount);
            in.take(cube.indices.data(), indexCount * sizeof(std::uint16_t));
            const std::size_t geometryStart = in.position();
            if (in.read<std::uint16_t>() != geometry)
                in.fail("a sub-mesh without geometry");
            const std::uint32_t geometryLength = in.read<std::uint32_t>();
            readGeometry(in, geometryStart + geometryLength, cube);
            continue;
        }
        in.seek(start + std::max<std::size_t>(length, chunkHeader));
    }
    if (cube.indices.empty() || cube.vertices.empty() || cube.positionOffset < 0 || cube.normalOffset < 0 ||
        cube.uvOffset < 0)
        throw std::runtime_error(path + ": no sub-mesh with positions, normals and texture coordinates");
    return cube;
}
