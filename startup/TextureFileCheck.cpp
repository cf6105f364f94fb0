/*
 * Compares the length of DDS files with what their headers claim, without decoding texels.
 * checkMaterialTextures walks a material down to the frames of its texture units and passes each
 * DDS name to checkTextureFile, which reads the fixed-size head, has DdsHeader interpret it and
 * compares the bytes that must follow with those that do. The first fault found ends the walk with
 * an exception.
 */
#include "TextureFileCheck.h"

#include "DdsHeader.h"

#include <OgreException.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <optional>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        [[noreturn]] void refuse(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, "texture file " + name + " " + reason,
                        "checkTextureFile");
        }
    }

    void checkTextureFile(const String& name, const String& group)
    {
        const DataStreamPtr stream = ResourceGroupManager::getSingleton().openResource(name, group);
        const size_t headerSize = DdsHeader::fileHeadSize;
        uint8 head[headerSize];
        // The stream may hold fewer bytes than asked for. The test below must come before head is
        // interpreted, as the rest of the array would be uninitialised.
        const size_t size = stream->size(), read = stream->read(head, headerSize);
        if (read < headerSize)
            refuse(name, "is cut short inside its header: " + StringConverter::toString(read) +
                             " of " + StringConverter::toString(headerSize) + " bytes");
        const std::optional<DdsHeader> header = DdsHeader::read(head);
        if (!header)
            refuse(name, "is not a DDS file (its first bytes are no DDS header)");
        const String sides = StringConverter::toString(header->width) + " x " +
                             StringConverter::toString(header->height);
        if (header->width == 0 || header->height == 0)
            refuse(name, "claims a picture of " + sides + " texels");
        // Formats whose size is not known here need nothing.
        const std::optional<uint64> needed = header->imageBytes();
        // An empty result stands for a size too large to express; it is not the same as needing
        // nothing, which passes the test below.
        if (!needed)
            refuse(name, "claims a picture of " + sides + " texels, more than any file holds");
        // The subtraction cannot wrap, since a full header was read above. If the header calls for
        // 64 bytes, 63 are refused, while 64 or more pass: extra bytes are accepted.
        if (size - headerSize < *needed)
            refuse(name, "is cut short: its header claims " + sides + " texels in " +
                             StringConverter::toString(size_t(*needed)) + " bytes after it, " +
                             StringConverter::toString(size - headerSize) + " follow");
    }

    void checkMaterialTextures(const MaterialPtr& material)
    {
        for (Technique* technique : material->getTechniques())
            for (Pass* pass : technique->getPasses())
                for (TextureUnitState* unit : pass->getTextureUnitStates())
                    for (unsigned int frame = 0; frame < unit->getNumFrames(); ++frame)
                    {
                        const String& name = unit->getFrameTextureName(frame);
                        // The comparison ignores the case of the name, so 'Wall.DDS' is checked
                        // too; blank names and other formats are skipped.
                        if (!StringUtil::endsWith(name, ".dds"))
                            continue;
                        // Asked before checkTextureFile opens the file, so that the error can name
                        // the material.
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
