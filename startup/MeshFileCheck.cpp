/*
 * Checks a mesh in two stages: checkMeshFile walks the raw bytes before the engine parses them,
 * and checkMeshGeometry looks at the mesh object once it is filled. The walk starts behind the
 * header, steps from one top-level chunk to the next and goes one level down inside mesh chunks,
 * where it counts sub-meshes, checks the bounds and looks up a linked skeleton. ChunkReader wraps
 * MeshChunks, which reports faults, and turns each into an exception naming the file. The first
 * fault found ends the check.
 */
#include "MeshFileCheck.h"

#include "MeshChunks.h"

#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        // Compared only as a prefix, so whatever version number follows it is accepted here.
        const String versionPrefix = "[MeshSerializer_v";

        [[noreturn]] void refuse(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "mesh file " + name + " " + reason,
                        "checkMeshFile");
        }

        String hex(uint16 id)
        {
            StringStream text;
            // The width applies to the next output only, so it is set after "0x": the id 48
            // becomes "0x0030".
            text << "0x" << std::hex << std::setw(4) << std::setfill('0') << id;
            return text.str();
        }

        // The file's chunks, each fault refused in the words of this check.
        class ChunkReader
        {
        public:
            // The bytes are moved in, but the name is kept by reference, so the string passed here
            // must outlive the reader.
            ChunkReader(const String& name, String bytes) : name(name), chunks(std::move(bytes)) {}

            // The header chunk is an id and a version line, with no length; its id also tells
            // the byte order the file was written in.
            size_t readHeader()
            {
                // Emptiness is ruled out first, because the refusal below quotes the first chunk's
                // id, which an empty file does not have.
                if (chunks.empty())
                    refuse(name, "is empty");
                if (!chunks.opensWithHeader())
                    refuse(name, "is not a serialised mesh (its first chunk is " + hex(chunks.firstId()) +
                                     ", not the header " + hex(MeshChunks::header) + ")");
                const size_t end = lineEnd(sizeof(uint16), chunks.size());
                if (chunks.text(sizeof(uint16), end).compare(0, versionPrefix.size(), versionPrefix) != 0)
                    refuse(name, "has no serialiser version in its header");
                // The offset of the first chunk after the header. The version line starts at byte
                // 2, behind the id; if it is 23 characters long, its newline is byte 25 and this
                // returns 26.
                return end + 1;
            }

            using Chunk = MeshChunks::Chunk;

            // The chunk at offset, which must end within limit.
            Chunk chunkAt(size_t offset, size_t limit) const
            {
                // Callers pass an offset below limit, which keeps the unsigned limit - offset in
                // the messages from wrapping round.
                Chunk chunk{};
                const MeshChunks::Fault fault = chunks.chunkAt(offset, limit, chunk);
                if (fault == MeshChunks::Fault::None)
                    return chunk;
                if (fault == MeshChunks::Fault::HeadCutShort)
                    refuse(name, "is cut short: " + StringConverter::toString(limit - offset) +
                                     " stray bytes at byte " + StringConverter::toString(offset));
                // What remains is a chunk whose head could be read but whose length runs past
                // limit, so its id and length can be quoted. For a chunk inside a mesh chunk,
                // limit is the end of that mesh chunk, not of the file.
                refuse(name, "is cut short or damaged: chunk " + hex(chunk.id) + " at byte " +
                                 StringConverter::toString(offset) + " claims " +
                                 StringConverter::toString(chunk.length) + " bytes, " +
                                 StringConverter::toString(limit - offset) + " remain");
            }

            String lineAt(size_t offset, size_t limit) const
            {
                return chunks.text(offset, lineEnd(offset, limit));
            }

            float floatAt(size_t offset) const
            {
                // Makes no refusal of its own, so the caller has to make sure that the four bytes
                // lie in the chunk, as checkBounds does by comparing sizes first.
                float value = 0;
                chunks.valueAt(offset, value);
                return value;
            }

            size_t size() const { return chunks.size(); }

        private:
            size_t lineEnd(size_t offset, size_t limit) const
            {
                if (const std::optional<size_t> end = chunks.lineEnd(offset, limit))
                    return *end;
                // No return is needed after this: refuse always throws.
                refuse(name,
                       "is cut short inside a name at byte " + StringConverter::toString(offset));
            }

            const String& name;
            MeshChunks chunks;
        };

        // The bounds chunk: the box's minimum and maximum corners and the bounding sphere's
        // radius, seven floats. The engine asserts an ordered box as it loads the mesh and again
        // for every box it derives from these (an instance's spans minus to plus the radius), so
        // a box out of order, a value that is not finite or a negative radius aborts it.
        void checkBounds(const String& name, const ChunkReader& file,
                         const ChunkReader::Chunk& chunk)
        {
            const size_t count = 7, begin = chunk.body();
            // The size must match exactly, 7 times 4 or 28 bytes; a longer chunk is refused as
            // well as a shorter one. This comes before any value is read.
            if (chunk.end - begin != count * sizeof(float))
                refuse(name, "has a bounds chunk of " +
                                 StringConverter::toString(chunk.end - begin) + " bytes, not " +
                                 StringConverter::toString(count * sizeof(float)));
            float value[count];
            for (size_t i = 0; i < count; ++i)
                value[i] = file.floatAt(begin + i * sizeof(float));
            // All seven values are put into words once, as each of the three refusals below
            // appends them.
            StringStream text;
            text << " (minimum corner " << value[0] << " " << value[1] << " " << value[2]
                 << ", maximum corner " << value[3] << " " << value[4] << " " << value[5]
                 << ", radius " << value[6] << ")";
            const String bounds = text.str();
            // Has to come before the comparisons: every ordering comparison with a NaN is false,
            // so a NaN would pass both of them.
            if (!std::all_of(value, value + count, [](float v) { return std::isfinite(v); }))
                refuse(name, "has bounds that are not all finite numbers" + bounds);
            // Corner values lie three apart: axis 1 compares value[1] with value[4] and is named
            // "y". Equal values pass, so a flat mesh is accepted.
            for (size_t axis = 0; axis < 3; ++axis)
                if (value[axis] > value[axis + 3])
                    refuse(name, "has bounds whose minimum corner lies above the maximum corner in " +
                                     String(1, "xyz"[axis]) + bounds);
            if (value[6] < 0)
                refuse(name, "has a negative bounding radius" + bounds);
        }

        String readAll(const String& name, const String& group)
        {
            DataStreamPtr stream = ResourceGroupManager::getSingleton().openResource(name, group);
            String bytes(stream->size(), '\0');
            // A short read is refused here, as the rest of the string would still hold its zero
            // bytes and be taken for chunks. An empty file passes and is refused by readHeader.
            if (stream->read(&bytes[0], bytes.size()) != bytes.size())
                refuse(name, "cannot be read to its end");
            return bytes;
        }
    }

    void checkMeshFile(const String& name, const String& group)
    {
        ChunkReader file(name, readAll(name, group));
        bool hasMesh = false;
        for (size_t at = file.readHeader(); at < file.size();)
        {
            const ChunkReader::Chunk chunk = file.chunkAt(at, file.size());
            // Moved on before the continue below, so that chunks of other kinds are stepped over
            // whole instead of being read again.
            at = chunk.end;
            if (chunk.id != MeshChunks::mesh)
                continue;
            hasMesh = true;
            // Counted afresh for each mesh chunk, so one with sub-meshes cannot cover for another
            // without.
            size_t subMeshes = 0;
            // The mesh chunk opens with its one-byte skeletal-animation flag.
            for (size_t inner = chunk.body() + 1; inner < chunk.end;)
            {
                const ChunkReader::Chunk part = file.chunkAt(inner, chunk.end);
                inner = part.end;
                if (part.id == MeshChunks::subMesh)
                    ++subMeshes;
                if (part.id == MeshChunks::bounds)
                    checkBounds(name, file, part);
                if (part.id != MeshChunks::skeletonLink)
                    continue;
                // The chunk opens with the skeleton's name as a line of text. The line must end
                // within the chunk, or lineAt refuses the file.
                const String skeleton = file.lineAt(part.body(), part.end);
                // Any group will do, not just the mesh's own.
                if (!ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(skeleton))
                    refuse(name, "links the skeleton " + skeleton +
                                     ", which is in no resource location");
            }
            if (subMeshes == 0)
                refuse(name, "holds no sub-mesh");
        }
        // Reached with hasMesh false when no top-level chunk was a mesh, which includes a file
        // that ends right behind its version line.
        if (!hasMesh)
            refuse(name, "holds no mesh, only its header");
    }

    void checkMeshGeometry(const MeshPtr& mesh)
    {
        const String& name = mesh->getName();
        // Needs a mesh that is already loaded or built, since one whose sub-meshes are not there
        // yet would be refused here.
        if (mesh->getNumSubMeshes() == 0)
            refuse(name, "holds no sub-mesh");
        for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i)
        {
            // A sub-mesh draws either from the vertices shared by the whole mesh or from its own,
            // so the flag decides which set is checked. With the flag set, missing shared vertices
            // are reported against the sub-mesh that relies on them.
            const SubMesh* subMesh = mesh->getSubMesh(i);
            const VertexData* vertices =
                subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
            const String which = "sub-mesh " + StringConverter::toString(i);
            // The pointer is tested before the count, so absent data and data with a count of zero
            // get the same refusal.
            if (!vertices || vertices->vertexCount == 0)
                refuse(name, which + " has no vertices");
            if (!subMesh->indexData || subMesh->indexData->indexCount == 0)
                refuse(name, which + " has no indices");
        }
    }
}
