/*
 * Walks the chunks of a serialised mesh until a sub-mesh has yielded vertices, then checks the
 * result before handing it out. A Reader holds the whole file and one position that the nested
 * functions move along together: readCubeMesh takes the sub-mesh's indices and passes its geometry
 * to readGeometry, which passes the declaration to readVertexDeclaration. In the outer two loops a
 * chunk of another kind is skipped by seeking to the end that chunkEnd worked out. Malformed input
 * ends in a std::runtime_error that starts with the path.
 */
#include "CubeMeshFile.h"

#include "MediaFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

    std::string chunkName(std::uint16_t id)
    {
        switch (id)
        {
        case mesh:
            return "mesh";
        case subMesh:
            return "sub-mesh";
        case geometry:
            return "geometry";
        case vertexDeclaration:
            return "vertex declaration";
        case vertexElement:
            return "vertex element";
        case vertexBuffer:
            return "vertex buffer";
        }
        return "";
    }

    // Reading cannot pass the end, since read and take call need first. Numbers are copied as they
    // lie, so the file must have the machine's byte order; with the other order the header id
    // 0x1000 would read as 0x0010 and be refused.
    class Reader
    {
    public:
        Reader(const std::string& path, std::string bytes) : path(path), bytes(std::move(bytes)) {}

        template <typename T> T read()
        {
            // Copied rather than cast, since a field may start at an odd byte and T may need
            // alignment.
            T value;
            need(sizeof value);
            std::memcpy(&value, &bytes[at], sizeof value);
            at += sizeof value;
            return value;
        }

        // A byte that the serialiser writes as a bool; any other value than 0 reads as true.
        bool flag() { return read<std::uint8_t>() != 0; }

        // Text up to a line feed, which is consumed but not returned; without one, read fails at
        // the end of the file.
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
        std::size_t left() const { return atEnd() ? 0 : bytes.size() - at; }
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
        const std::string bytes;
        std::size_t at = 0;
    };

    // Where a chunk that starts at start ends, checked: its length counts its own header, and it
    // lies within what holds it. A shorter length would read the same chunk again and again.
    std::size_t chunkEnd(const Reader& in, std::size_t start, std::uint16_t id, std::uint32_t length,
                         std::size_t within)
    {
        char where[96];
        std::snprintf(where, sizeof where, "chunk 0x%04x%s%s at byte %zu has length %u", unsigned(id),
                      chunkName(id).empty() ? "" : " ", chunkName(id).c_str(), start, unsigned(length));
        if (length < chunkHeader)
            in.fail(std::string(where) + ", less than its own 6-byte header");
        // Compared with the room left rather than as start + length, which could wrap where
        // std::size_t has 32 bits. A chunk at byte 100 with length 50, inside a holder that ends
        // at 140, has 40 bytes of room and fails.
        if (start > within || length > within - start)
            in.fail(std::string(where) + ", past the end of what holds it");
        return start + length;
    }

    // Counts read from the file, checked against the bytes still to come before anything is
    // allocated for them.
    void checkRoom(const Reader& in, std::uint64_t count, std::size_t bytesEach, const std::string& what)
    {
        // Dividing avoids the overflow that count * bytesEach could bring, but needs bytesEach
        // above zero. With 100 bytes left and 32 each, 3 vertices fit and a claim of 4 fails.
        if (count > in.left() / bytesEach)
            in.fail("claims " + std::to_string(count) + " " + what + " of " + std::to_string(bytesEach) +
                    " bytes, more than the " + std::to_string(in.left()) + " bytes left in it");
    }

    // Leaves in cube the offsets of the three elements it knows; others, such as a second set of
    // texture coordinates, are read past. An offset not met keeps its -1, which readCubeMesh
    // refuses at the end.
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

    // Starts behind the geometry chunk's own header. The vertex count stands in front of the
    // sub-chunks and sizes the vertex buffer met later.
    void readGeometry(Reader& in, std::size_t end, CubeMesh& cube)
    {
        const std::uint32_t vertexCount = in.read<std::uint32_t>();
        while (in.position() < end)
        {
            const std::size_t start = in.position();
            const std::uint16_t id = in.read<std::uint16_t>();
            const std::size_t chunkEnds = chunkEnd(in, start, id, in.read<std::uint32_t>(), end);
            if (id == vertexDeclaration)
                readVertexDeclaration(in, chunkEnds, cube);
            else if (id == vertexBuffer)
            {
                in.read<std::uint16_t>();  // bind index: the cube has one buffer
                cube.vertexSize = in.read<std::uint16_t>();
                // The data is a chunk inside this one; its length is read but not used, as the
                // count and vertexSize already give the size.
                if (in.read<std::uint16_t>() != vertexBufferData)
                    in.fail("a vertex buffer without its data");
                in.read<std::uint32_t>();
                // The 1 stands in for a vertexSize of zero, which checkRoom could not divide by.
                checkRoom(in, vertexCount, std::max<std::size_t>(cube.vertexSize, 1), "vertices");
                cube.vertices.resize(std::size_t(vertexCount) * cube.vertexSize);
                in.take(cube.vertices.data(), cube.vertices.size());
            }
            // Goes on from the declared end, whatever was read. chunkEnd guarantees at least six
            // bytes of progress from start, so the loop ends.
            in.seek(chunkEnds);
        }
    }
}

CubeMesh readCubeMesh(const std::string& path)
{
    Reader in(path, readMediaFile(path));
    const std::size_t fileEnd = in.left();
    // This first chunk has no length field: the version text follows its id at once.
    if (in.read<std::uint16_t>() != header)
        in.fail("is not a serialised mesh");
    in.line();  // serialiser version

    CubeMesh cube;
    // Stops at the first sub-mesh with vertices, so later ones are not read.
    while (!in.atEnd() && cube.vertices.empty())
    {
        const std::size_t start = in.position();
        const std::uint16_t id = in.read<std::uint16_t>();
        const std::size_t chunkEnds = chunkEnd(in, start, id, in.read<std::uint32_t>(), fileEnd);
        if (id == mesh)
        {
            in.flag();  // skeletally animated
            continue;         // its sub-chunks follow
        }
        if (id == subMesh)
        {
            in.line();  // material name
            if (in.flag())
                in.fail("the cube's sub-mesh must have vertices of its own");
            const std::uint32_t indexCount = in.read<std::uint32_t>();
            if (in.flag())
                in.fail("the cube's indices must be 16-bit");
            checkRoom(in, indexCount, sizeof(std::uint16_t), "indices");
            cube.indices.resize(indexCount);
            in.take(cube.indices.data(), indexCount * sizeof(std::uint16_t));
            const std::size_t geometryStart = in.position();
            if (in.read<std::uint16_t>() != geometry)
                in.fail("a sub-mesh without geometry");
            readGeometry(in, chunkEnd(in, geometryStart, geometry, in.read<std::uint32_t>(), chunkEnds), cube);
            continue;
        }
        in.seek(chunkEnds);
    }
    if (cube.indices.empty() || cube.vertices.empty() || cube.positionOffset < 0 || cube.normalOffset < 0 ||
        cube.uvOffset < 0)
        throw std::runtime_error(path + ": no sub-mesh with positions, normals and texture coordinates");
    // Every element and every index inside the vertices the file holds, or drawing reads past them.
    const struct
    {
        const char* name;
        int offset;
        int bytes;
    } elements[] = {{"position", cube.positionOffset, 12}, {"normal", cube.normalOffset, 12},
                    {"texture coordinates", cube.uvOffset, 8}};
    // Also keeps a vertexSize of zero from the division below, as every element needs at least 8
    // bytes. Offsets 0, 12 and 24 just fit a vertex of 32 bytes: 24 + 8 = 32.
    for (const auto& element : elements)
        if (element.offset + element.bytes > cube.vertexSize)
            in.fail(std::string("the ") + element.name + " at byte " + std::to_string(element.offset) +
                    " of a vertex lies beyond its " + std::to_string(cube.vertexSize) + " bytes");
    const std::size_t vertexCount = cube.vertices.size() / cube.vertexSize;
    // The indices are not empty, as checked above, so max_element has something to point to. With
    // 24 vertices the highest index allowed is 23.
    const auto highest = *std::max_element(cube.indices.begin(), cube.indices.end());
    if (highest >= vertexCount)
        in.fail("index " + std::to_string(highest) + " names a vertex beyond its " + std::to_string(vertexCount));
    return cube;
}
