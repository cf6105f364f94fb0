/*
 * Walks a serialised mesh held whole in memory and copies the first sub-mesh that yields vertices
 * into a CubeMesh. readCubeMesh drives the walk: the header, the version line, then the chunks,
 * with readGeometry and readVertexDeclaration taking over inside a sub-mesh. They share one
 * Reader, whose cursor stays right only if fields are read in the file's order, including those
 * whose value is not wanted. Counts are checked before anything is allocated for them, element
 * offsets and indices once the walk is over.
 */
#include "rawgl/CubeMeshFile.h"

#include "MeshChunks.h"
#include "rawgl/MediaFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

namespace
{
    // Vertex element semantics of the engine's mesh format (OgreHardwareVertexBuffer.h).
    const std::uint16_t semanticPosition = 1, semanticNormal = 4, semanticTexture = 7;

    // The chunks raw-gl reads, named in its messages.
    std::string chunkName(std::uint16_t id)
    {
        // An id that is not listed gets an empty name, and chunk() then reports it by number
        // alone.
        static const std::pair<std::uint16_t, const char*> names[] = {
            {MeshChunks::mesh, "mesh"},
            {MeshChunks::subMesh, "sub-mesh"},
            {MeshChunks::geometry, "geometry"},
            {MeshChunks::vertexDeclaration, "vertex declaration"},
            {MeshChunks::vertexElement, "vertex element"},
            {MeshChunks::vertexBuffer, "vertex buffer"}};
        for (const auto& [known, name] : names)
            if (known == id)
                return name;
        return "";
    }

    // The file's chunks read in order, each fault failing in raw-gl's words.
    class Reader
    {
    public:
        Reader(const std::string& path, std::string bytes) : path(path), chunks(std::move(bytes)) {}

        // The type the caller names decides how far the cursor moves: 2 bytes for a std::uint16_t,
        // 4 for a std::uint32_t. A wrong width would shift the fields read after it.
        template <typename T> T read()
        {
            T value;
            if (!chunks.valueAt(at, value))
                fail("ends in the middle of a chunk");
            at += sizeof value;
            return value;
        }

        // A byte that the serialiser writes as a bool; any other value than 0 reads as true.
        bool flag() { return read<std::uint8_t>() != 0; }

        std::string line()
        {
            const std::optional<std::size_t> end = chunks.lineEnd(at, chunks.size());
            if (!end)
                fail("ends in the middle of a chunk");
            const std::string text = chunks.text(at, *end);
            // Steps over the line's end as well: a line that ends at byte 41 leaves the cursor at
            // 42.
            at = *end + 1;
            return text;
        }

        // The caller provides room for size bytes at out; here the vectors are resized to fit once
        // checkRoom has passed the count.
        void take(void* out, std::size_t size)
        {
            if (!chunks.copyAt(at, out, size))
                fail("ends in the middle of a chunk");
            at += size;
        }

        // The chunk whose head comes next, checked to lie within what holds it, which ends at
        // within: a length shorter than its own head would read the same chunk again and again.
        // Reading goes on in its body.
        MeshChunks::Chunk chunk(std::size_t within)
        {
            MeshChunks::Chunk found{};
            const MeshChunks::Fault fault = chunks.chunkAt(at, within, found);
            if (fault == MeshChunks::Fault::HeadCutShort)
                fail("ends in the middle of a chunk");
            if (fault != MeshChunks::Fault::None)
            {
                const std::string name = chunkName(found.id);
                // Holds the longest message: 12 characters up to the id, 19 for the longest name
                // and its space, 9 and 20 for the position, 12 and 10 for the length, 82 in all,
                // and the terminator.
                char where[96];
                std::snprintf(where, sizeof where, "chunk 0x%04x%s%s at byte %zu has length %u", unsigned(found.id),
                              name.empty() ? "" : " ", name.c_str(), at, unsigned(found.length));
                fail(std::string(where) + (fault == MeshChunks::Fault::ShorterThanHead
                                               ? ", less than its own 6-byte header"
                                               : ", past the end of what holds it"));
            }
            // The cursor moves only now, since the message above gives the position of the chunk's
            // head.
            at = found.body();
            return found;
        }

        // Written in the other byte order: the indices and vertices would be read as they stand.
        bool swapped() const { return chunks.swapped(); }
        bool atEnd() const { return at >= chunks.size(); }
        // seek() takes any position, so the cursor may stand past the end, where a plain
        // subtraction would wrap round to a huge number.
        std::size_t left() const { return atEnd() ? 0 : chunks.size() - at; }
        std::size_t position() const { return at; }
        void seek(std::size_t to) { at = to; }

        [[noreturn]] void fail(const std::string& what) const
        {
            throw std::runtime_error(path + ": " + what);
        }

    private:
        const std::string path;
        const MeshChunks chunks;
        std::size_t at = 0;
    };

    // Counts read from the file, checked against the bytes still to come before anything is
    // allocated for them.
    void checkRoom(const Reader& in, std::uint64_t count, std::size_t bytesEach, const std::string& what)
    {
        // Dividing needs no product that could overflow, and it rounds down: with 100 bytes left
        // and 32 bytes each, 3 pass and 4 fail. bytesEach must not be 0.
        if (count > in.left() / bytesEach)
            in.fail("claims " + std::to_string(count) + " " + what + " of " + std::to_string(bytesEach) +
                    " bytes, more than the " + std::to_string(in.left()) + " bytes left in it");
    }

    void readVertexDeclaration(Reader& in, std::size_t end, CubeMesh& cube)
    {
        // An element takes 16 bytes, a 6-byte head and five 2-byte fields, so three of them fill
        // 48. Where a semantic comes twice, the later offset stays.
        while (in.position() < end)
        {
            const std::uint16_t id = in.read<std::uint16_t>();
            in.read<std::uint32_t>();  // length: an element has fixed fields
            if (id != MeshChunks::vertexElement)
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
        // The count comes before the sub-chunks and is kept because the vertex buffer among them
        // is sized by it.
        const std::uint32_t vertexCount = in.read<std::uint32_t>();
        while (in.position() < end)
        {
            const MeshChunks::Chunk part = in.chunk(end);
            if (part.id == MeshChunks::vertexDeclaration)
                readVertexDeclaration(in, part.end, cube);
            else if (part.id == MeshChunks::vertexBuffer)
            {
                in.read<std::uint16_t>();  // bind index: the cube has one buffer
                cube.vertexSize = in.read<std::uint16_t>();
                // The data's own head is read by hand, and its length is passed over: the size
                // comes from the count and the vertex size, so 24 vertices of 32 bytes take 768.
                if (in.read<std::uint16_t>() != MeshChunks::vertexBufferData)
                    in.fail("a vertex buffer without its data");
                in.read<std::uint32_t>();
                // A vertex size of 0 would make checkRoom divide by zero. With 1 in its place the
                // vertices simply stay empty, which readCubeMesh does not accept as a result.
                checkRoom(in, vertexCount, std::max<std::size_t>(cube.vertexSize, 1), "vertices");
                cube.vertices.resize(std::size_t(vertexCount) * cube.vertexSize);
                in.take(cube.vertices.data(), cube.vertices.size());
            }
            // Goes to the next part however much of this one was read, which is also how parts of
            // other kinds are skipped.
            in.seek(part.end);
        }
    }
}

CubeMesh readCubeMesh(const std::string& path)
{
    Reader in(path, readMediaFile(path));
    // Taken before the first read, while what is left is still the whole file; chunk() compares
    // absolute positions with it.
    const std::size_t fileEnd = in.left();
    // The header is read by hand because its id is followed directly by the version line, with no
    // length for chunk() to check.
    if (in.read<std::uint16_t>() != MeshChunks::header || in.swapped())
        in.fail("is not a serialised mesh");
    in.line();  // serialiser version

    CubeMesh cube;
    while (!in.atEnd() && cube.vertices.empty())
    {
        const MeshChunks::Chunk chunk = in.chunk(fileEnd);
        if (chunk.id == MeshChunks::mesh)
        {
            // Only the flag is consumed and the body is not skipped, so that this same loop meets
            // the sub-meshes inside the mesh.
            in.flag();  // skeletally animated
            continue;         // its sub-chunks follow
        }
        if (chunk.id == MeshChunks::subMesh)
        {
            in.line();  // material name
            // A sub-mesh without its own vertices ends the whole read; no later one is tried.
            if (in.flag())
                in.fail("the cube's sub-mesh must have vertices of its own");
            const std::uint32_t indexCount = in.read<std::uint32_t>();
            if (in.flag())
                in.fail("the cube's indices must be 16-bit");
            checkRoom(in, indexCount, sizeof(std::uint16_t), "indices");
            cube.indices.resize(indexCount);
            in.take(cube.indices.data(), indexCount * sizeof(std::uint16_t));
            // The id is looked at first, for a clearer message, then the cursor goes back so that
            // chunk() can read the whole head and hold the geometry's length to the sub-mesh's
            // end.
            const std::size_t geometryStart = in.position();
            if (in.read<std::uint16_t>() != MeshChunks::geometry)
                in.fail("a sub-mesh without geometry");
            in.seek(geometryStart);
            // The argument is evaluated before the call, so readGeometry starts with the cursor
            // already in the geometry's body.
            readGeometry(in, in.chunk(chunk.end).end, cube);
            continue;
        }
        in.seek(chunk.end);
    }
    // An offset still at -1 means that no such element was declared. Non-empty vertices also imply
    // a vertex size above 0, which the division below needs, and non-empty indices let
    // max_element's result be dereferenced.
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
    // In a 32-byte vertex, texture coordinates at byte 24 end at 32 and pass; at byte 28 they
    // would end at 36 and fail.
    for (const auto& element : elements)
        if (element.offset + element.bytes > cube.vertexSize)
            in.fail(std::string("the ") + element.name + " at byte " + std::to_string(element.offset) +
                    " of a vertex lies beyond its " + std::to_string(cube.vertexSize) + " bytes");
    const std::size_t vertexCount = cube.vertices.size() / cube.vertexSize;
    // Checking the highest index covers the others: 24 vertices allow 0 to 23.
    const auto highest = *std::max_element(cube.indices.begin(), cube.indices.end());
    if (highest >= vertexCount)
        in.fail("index " + std::to_string(highest) + " names a vertex beyond its " + std::to_string(vertexCount));
    return cube;
}
