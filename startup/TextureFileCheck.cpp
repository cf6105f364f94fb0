/*
 * Compares the size of a DDS texture file with the size its own header implies, and refuses one
 * that is too short. checkMaterialTextures walks a material down to its texture frames and passes
 * each .dds name to checkTextureFile, which reads just the header. neededBytes then adds up the
 * picture data from the header's fields, with every product and sum checked for overflow. Formats
 * whose size cannot be worked out count as needing nothing, so they pass the length test.
 */
#include "TextureFileCheck.h"

#include <OgreException.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstring>

namespace Ogre
{
    namespace
    {
        // The file's magic and the 124-byte header after it, of which these fields are read.
        const size_t headerSize = 128;
        // Offsets from the start of the file, so they include the four bytes of the magic.
        const size_t heightAt = 12, widthAt = 16, depthAt = 24, mipmapCountAt = 28;
        const size_t formatFlagsAt = 80, fourCcAt = 84, bitCountAt = 88, caps1At = 108,
                     caps2At = 112;
        const uint32 fourCcFlag = 0x4, mipmapCaps = 0x400000, cubeMapCaps = 0x200,
                     volumeCaps = 0x200000;

        [[noreturn]] void refuse(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "texture file " + name + " " + reason,
                        "checkTextureFile");
        }

        uint32 fieldAt(const uint8* header, size_t offset)
        {
            // The caller must keep offset + 4 within the header; the copy avoids any demand on
            // alignment.
            uint32 value;
            std::memcpy(&value, header + offset, sizeof(value));
            return value;
        }

        String fourCcText(uint32 code)
        {
            // fieldAt copied the bytes unchanged, so they come out in file order and can be
            // compared as text. The explicit length keeps four characters even if some are zero.
            return String(reinterpret_cast<const char*>(&code), sizeof(code));
        }

        // The bytes of one 4x4 block of a block-compressed format, or 0 for a format whose size
        // is not known here.
        size_t blockBytes(const String& fourCc)
        {
            // The block size decides the total: 256 x 256 texels are 64 x 64 blocks, which take
            // 32768 bytes at 8 a block and 65536 at 16.
            if (fourCc == "DXT1" || fourCc == "ATI1" || fourCc == "BC4U" || fourCc == "BC4S")
                return 8;
            if (fourCc == "DXT2" || fourCc == "DXT3" || fourCc == "DXT4" || fourCc == "DXT5" ||
                fourCc == "ATI2" || fourCc == "BC5U" || fourCc == "BC5S")
                return 16;
            return 0;
        }

        // a * b, or false where it does not fit.
        bool multiply(uint64 a, uint64 b, uint64& product)
        {
            // The factors are taken by value, so product may be the same variable as one of them,
            // as neededBytes does. After false it holds a wrapped number and must not be used.
            return !__builtin_mul_overflow(a, b, &product);
        }

        // The bytes that the faces and levels the header describes take after it, or false if
        // they are more than any file could hold; 0 where the format's size is not known here.
        bool neededBytes(const uint8* header, uint64& needed)
        {
            const uint32 formatFlags = fieldAt(header, formatFlagsAt);
            const uint32 caps1 = fieldAt(header, caps1At), caps2 = fieldAt(header, caps2At);
            const size_t block =
                (formatFlags & fourCcFlag) ? blockBytes(fourCcText(fieldAt(header, fourCcAt))) : 0;
            const uint32 bitCount = fieldAt(header, bitCountAt);
            needed = 0;
            // An unknown code, or a bit count that is zero or no whole number of bytes, leaves
            // needed at 0 and is reported as success.
            if ((formatFlags & fourCcFlag) ? block == 0 : bitCount == 0 || bitCount % 8 != 0)
                return true;
            const uint32 mipmapCount = fieldAt(header, mipmapCountAt);
            // The count is believed only if the mipmap flag is set, and a count of 0 still means
            // the one full-size picture.
            const uint32 levels = (caps1 & mipmapCaps) && mipmapCount > 0 ? mipmapCount : 1;
            const uint64 faces = (caps2 & cubeMapCaps) ? 6 : 1;
            // Held in 64 bits so that the + 3 below cannot wrap for a side near the 32-bit limit.
            uint64 width = fieldAt(header, widthAt), height = fieldAt(header, heightAt);
            // A volume with depth 0 counts as one slice; a zero would wipe out the whole product.
            uint64 depth = (caps2 & volumeCaps) ? std::max<uint32>(fieldAt(header, depthAt), 1) : 1;
            uint64 face = 0;
            for (uint32 level = 0; level < levels; ++level)
            {
                // Sides are rounded up to whole blocks. A 5 x 5 picture at 8 bytes a block takes 2
                // x 2 blocks, 32 bytes; its next levels, 2 x 2 and 1 x 1, still take a full block
                // each, so three levels need 48 bytes. Without blocks, 4 x 4 texels of 32 bits
                // need 64 + 16 + 4 = 84.
                uint64 bytes;
                const bool fits =
                    block ? multiply((width + 3) / 4, (height + 3) / 4, bytes) &&
                                multiply(bytes, block, bytes) && multiply(bytes, depth, bytes)
                          : multiply(width, height, bytes) && multiply(bytes, depth, bytes) &&
                                multiply(bytes, bitCount / 8, bytes);
                if (!fits || __builtin_add_overflow(face, bytes, &face))
                    return false;
                // Each level halves the sides, rounding down but never below 1, so a long thin
                // picture keeps its short side at one texel.
                width = std::max<uint64>(width / 2, 1);
                height = std::max<uint64>(height / 2, 1);
                depth = std::max<uint64>(depth / 2, 1);
            }
            // Each face carries its own full chain of levels: 48 bytes a face make 288 for a cube
            // map.
            return multiply(face, faces, needed);
        }
    }

    void checkTextureFile(const String& name, const String& group)
    {
        const DataStreamPtr stream = ResourceGroupManager::getSingleton().openResource(name, group);
        uint8 header[headerSize];
        const size_t size = stream->size(), read = stream->read(header, headerSize);
        if (read < headerSize)
            refuse(name, "is cut short inside its header: " + StringConverter::toString(read) +
                             " of " + StringConverter::toString(headerSize) + " bytes");
        // The field after the magic is the header's own length, which must be 124.
        if (std::memcmp(header, "DDS ", 4) != 0 || fieldAt(header, 4) != headerSize - 4)
            refuse(name, "is not a DDS file (its first bytes are no DDS header)");
        const uint32 width = fieldAt(header, widthAt), height = fieldAt(header, heightAt);
        const String sides =
            StringConverter::toString(width) + " x " + StringConverter::toString(height);
        // Tested before the size is worked out, because a zero side would make the full-size level
        // need no bytes.
        if (width == 0 || height == 0)
            refuse(name, "claims a picture of " + sides + " texels");
        uint64 needed = 0;
        if (!neededBytes(header, needed))
            refuse(name, "claims a picture of " + sides + " texels, more than any file holds");
        // Only a shortfall is refused; extra bytes after the last level are accepted.
        if (size - headerSize < needed)
            refuse(name, "is cut short: its header claims " + sides + " texels in " +
                             StringConverter::toString(size_t(needed)) + " bytes after it, " +
                             StringConverter::toString(size - headerSize) + " follow");
    }

    void checkMaterialTextures(const MaterialPtr& material)
    {
        for (Technique* technique : material->getTechniques())
            for (Pass* pass : technique->getPasses())
                for (TextureUnitState* unit : pass->getTextureUnitStates())
                    for (unsigned int frame = 0; frame < unit->getNumFrames(); ++frame)
                    {
                        // A unit may have several frames, as an animated texture does, and each is
                        // a file of its own. Names with other endings are passed over.
                        const String& name = unit->getFrameTextureName(frame);
                        if (!StringUtil::endsWith(name, ".dds"))
                            continue;
                        // Asked first so that a missing file is reported with its material and
                        // group, which checkTextureFile does not know to name.
                        if (!ResourceGroupManager::getSingleton().resourceExists(
                                material->getGroup(), name))
                            OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND,
                                        "texture file " + name + " of material " +
                                            material->getName() +
                                            " is in no resource location of the group '" +
                                            material->getGroup() + "'",
                                        "checkMaterialTextures");
                        checkTextureFile(name, material->getGroup());
                    }
    }
}
