/*
 * Reads a serialised mesh file whole into memory and walks its chunks by their length fields,
 * stopping at the first thing that does not hold. checkMeshFile fetches the bytes through the
 * resource system and gives them to a ChunkReader, which learns the byte order from the header and
 * holds each chunk to the limit of what surrounds it. readHeader must therefore run before chunkAt
 * or floatAt. Bounds, sub-mesh count and skeleton link are judged along the way. checkMeshGeometry
 * works instead on a mesh already loaded; both report through refuse, which throws.
 */
#include "MeshFileCheck.h"

#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreMeshFileFormat.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <vector>

namespace Ogre
{
    namespace
    {
        // The serialiser's chunk head: a uint16 id and a uint32 length that counts the head too.
        const size_t chunkHeadSize = sizeof(uint16) + sizeof(uint32);
        const String versionPrefix = "[MeshSerializer_v";

        // The noreturn mark lets lineEnd close with a call to this and no return value.
        [[noreturn]] void refuse(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "mesh file " + name + " " + reason,
                        "checkMeshFile");
        }

        String hex(uint16 id)
        {
            // Padded to four digits: an id of 16 reads 0x0010.
            StringStream text;
            text << "0x" << std::hex << std::setw(4) << std::setfill('0') << id;
            return text.str();
        }

        // Offsets count from the file's first byte. chunkAt and lineAt check against the limit
        // they are given; floatAt and rawId do not, so their callers must already know that the
        // bytes are there.
        class ChunkReader
        {
        public:
            ChunkReader(const String& name, std::vector<uint8> bytes)
                : name(name), bytes(std::move(bytes))
            {
            }

            // The header chunk is an id and a version line, with no length; its id also tells
            // the byte order the file was written in.
            size_t readHeader()
            {
                // rawId(0) reads two bytes, so a file of a single byte is turned away here as
                // well.
                if (bytes.size() < sizeof(uint16))
                    refuse(name, "is empty");
                const uint16 id = rawId(0);
                // Any other id is first taken for a swapped one; the next test confirms that by
                // turning its two bytes round. The flag then governs every later id, length and
                // float.
                swapped = id != M_HEADER;
                if (swapped && swap(id) != M_HEADER)
                    refuse(name, "is not a serialised mesh (its first chunk is " + hex(id) +
                                     ", not the header " + hex(M_HEADER) + ")");
                const size_t end = lineEnd(sizeof(uint16), bytes.size());
                const String version(bytes.begin() + sizeof(uint16), bytes.begin() + end);
                // Only the prefix is compared, so any version number after it passes.
                if (version.compare(0, versionPrefix.size(), versionPrefix) != 0)
                    refuse(name, "has no serialiser version in its header");
                // The first chunk with a length starts just past the newline. If the newline is
                // the last byte, this equals size() and checkMeshFile's loop never runs, which
                // ends in its "holds no mesh" refusal.
                return end + 1;
            }

            struct Chunk
            {
                // begin is the offset of the head, not of the data, which starts chunkHeadSize
                // further on; end is one past the chunk's last byte.
                uint16 id;
                size_t begin, end;
            };

            // The chunk at offset, which must end within limit.
            Chunk chunkAt(size_t offset, size_t limit) const
            {
                // offset must not exceed limit, or this unsigned difference wraps to a huge
                // number. The loop conditions in checkMeshFile ensure that.
                if (limit - offset < chunkHeadSize)
                    refuse(name, "is cut short: " + StringConverter::toString(limit - offset) +
                                     " stray bytes at byte " + StringConverter::toString(offset));
                uint32 length;
                // Copied rather than read through a pointer, because the version line and names of
                // any length leave chunks at unaligned offsets.
                std::memcpy(&length, &bytes[offset + sizeof(uint16)], sizeof(length));
                if (swapped)
                    length = swap(length);
                const uint16 id = swapped ? swap(rawId(offset)) : rawId(offset);
                const Chunk chunk{id, offset, offset + length};
                // The lower bound keeps the walk moving: a length of 0 would return the caller to
                // the same offset for ever. With offset 100 and limit 150, lengths 6 to 50 pass,
                // while 5 and 51 are refused.
                if (length < chunkHeadSize || length > limit - offset)
                    refuse(name, "is cut short or damaged: chunk " + hex(chunk.id) + " at byte " +
                                     StringConverter::toString(offset) + " claims " +
                                     StringConverter::toString(length) + " bytes, " +
                                     StringConverter::toString(limit - offset) + " remain");
                return chunk;
            }

            // The text from offset up to its newline, which is left out; a newline missing before
            // limit is a refusal, so a name cannot run on into the next chunk.
            String lineAt(size_t offset, size_t limit) const
            {
                return String(bytes.begin() + offset, bytes.begin() + lineEnd(offset, limit));
            }

            float floatAt(size_t offset) const
            {
                // The bytes are turned round as an integer and only then copied into a float, so
                // no float ever holds the unswapped pattern.
                uint32 raw;
                std::memcpy(&raw, &bytes[offset], sizeof(raw));
                if (swapped)
                    raw = swap(raw);
                float value;
                std::memcpy(&value, &raw, sizeof(value));
                return value;
            }

            size_t size() const { return bytes.size(); }

        private:
            uint16 rawId(size_t offset) const
            {
                uint16 id;
                std::memcpy(&id, &bytes[offset], sizeof(id));
                return id;
            }

            size_t lineEnd(size_t offset, size_t limit) const
            {
                for (size_t at = offset; at < limit; ++at)
                    if (bytes[at] == '\n')
                        return at;
                refuse(name,
                       "is cut short inside a name at byte " + StringConverter::toString(offset));
            }

            // 0x1234 becomes 0x3412; the cast drops the bits that the left shift pushes above the
            // sixteenth.
            static uint16 swap(uint16 value) { return uint16((value >> 8) | (value << 8)); }
            static uint32 swap(uint32 value)
            {
                // 0x11223344 becomes 0x44332211: the outer bytes change places by the shifts of
                // 24, the inner two by the masked shifts of 8.
                return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) |
                       (value << 24);
            }

            // A reference, so the string passed to the constructor must outlive the reader.
            const String& name;
            std::vector<uint8> bytes;
            bool swapped = false;
        };

        // The bounds chunk: the box's minimum and maximum corners and the bounding sphere's
        // radius, seven floats. The engine asserts an ordered box as it loads the mesh and again
        // for every box it derives from these (an instance's spans minus to plus the radius), so
        // a box out of order, a value that is not finite or a negative radius aborts it.
        void checkBounds(const String& name, const ChunkReader& file,
                         const ChunkReader::Chunk& chunk)
        {
            const size_t count = 7, begin = chunk.begin + chunkHeadSize;
            // chunkAt guarantees at least a head, so the subtraction cannot wrap. An exact match,
            // 28 bytes, is what makes the seven unchecked floatAt calls below stay inside the
            // chunk.
            if (chunk.end - begin != count * sizeof(float))
                refuse(name, "has a bounds chunk of " +
                                 StringConverter::toString(chunk.end - begin) + " bytes, not " +
                                 StringConverter::toString(count * sizeof(float)));
            float value[count];
            for (size_t i = 0; i < count; ++i)
                value[i] = file.floatAt(begin + i * sizeof(float));
            StringStream text;
            text << " (minimum corner " << value[0] << " " << value[1] << " " << value[2]
                 << ", maximum corner " << value[3] << " " << value[4] << " " << value[5]
                 << ", radius " << value[6] << ")";
            const String bounds = text.str();
            // This has to come before the comparisons: a NaN compares false with everything and
            // would slip through both of them.
            if (!std::all_of(value, value + count, [](float v) { return std::isfinite(v); }))
                refuse(name, "has bounds that are not all finite numbers" + bounds);
            // Equal corners pass, so a flat box is accepted; a minimum x of 2 with a maximum x of
            // 1 is refused.
            for (size_t axis = 0; axis < 3; ++axis)
                if (value[axis] > value[axis + 3])
                    refuse(name, "has bounds whose minimum corner lies above the maximum corner in " +
                                     String(1, "xyz"[axis]) + bounds);
            if (value[6] < 0)
                refuse(name, "has a negative bounding radius" + bounds);
        }

        std::vector<uint8> readAll(const String& name, const String& group)
        {
            DataStreamPtr stream = ResourceGroupManager::getSingleton().openResource(name, group);
            std::vector<uint8> bytes(stream->size());
            // An empty file passes here with nothing read and is refused by readHeader.
            if (stream->read(bytes.data(), bytes.size()) != bytes.size())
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
            // Moved on before the id is looked at, so that the continue below skips a foreign
            // chunk by its length.
            at = chunk.end;
            if (chunk.id != M_MESH)
                continue;
            hasMesh = true;
            // Counted afresh for each mesh chunk, so one with sub-meshes does not cover for
            // another without.
            size_t subMeshes = 0;
            // The mesh chunk opens with its one-byte skeletal-animation flag.
            for (size_t inner = chunk.begin + chunkHeadSize + 1; inner < chunk.end;)
            {
                // The limit is the mesh chunk's end, not the file's, so a part that spills over
                // its parent is refused even if the file has the bytes. Parts are stepped over
                // whole; chunks nested inside a sub-mesh are not visited.
                const ChunkReader::Chunk part = file.chunkAt(inner, chunk.end);
                inner = part.end;
                if (part.id == M_SUBMESH)
                    ++subMeshes;
                if (part.id == M_MESH_BOUNDS)
                    checkBounds(name, file, part);
                if (part.id != M_MESH_SKELETON_LINK)
                    continue;
                // The name is the first thing in the link chunk's data.
                const String skeleton = file.lineAt(part.begin + chunkHeadSize, part.end);
                if (!ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(skeleton))
                    refuse(name, "links the skeleton " + skeleton +
                                     ", which is in no resource location");
            }
            // A mesh chunk too short to hold more than its flag skips the inner loop and ends here
            // too.
            if (subMeshes == 0)
                refuse(name, "holds no sub-mesh");
        }
        if (!hasMesh)
            refuse(name, "holds no mesh, only its header");
    }

    void checkMeshGeometry(const MeshPtr& mesh)
    {
        const String& name = mesh->getName();
        if (mesh->getNumSubMeshes() == 0)
            refuse(name, "holds no sub-mesh");
        for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i)
        {
            const SubMesh* subMesh = mesh->getSubMesh(i);
            // A sub-mesh draws either from the mesh's shared vertices or from its own; the pointer
            // not in use is left unjudged.
            const VertexData* vertices =
                subMesh->useSharedVertices ? mesh->sharedVertexData : subMesh->vertexData;
            const String which = "sub-mesh " + StringConverter::toString(i);
            if (!vertices || vertices->vertexCount == 0)
                refuse(name, which + " has no vertices");
            if (!subMesh->indexData || subMesh->indexData->indexCount == 0)
                refuse(name, which + " has no indices");
        }
    }
}
