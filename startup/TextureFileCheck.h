// The engine's DDS reader trusts the header: a file cut short loads without a word, its missing
// texels read as zeros, and the cubes are drawn black. Each DDS file a material's texture units
// name is read here, through the resource system, before the engine loads it.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreString.h>

namespace Kestrin
{
    // Throws, naming the file and what is wrong with it, unless the DDS file name in group is a
    // DDS header of non-zero sides followed by at least the bytes its every face and mipmap
    // level needs. Formats whose size this check does not know are left to the engine.
    void checkTextureFile(const Ogre::String& name, const Ogre::String& group);

    // checkTextureFile for every DDS file that a texture unit of material names, in the
    // material's group; throws, naming the texture and the material, if a location holds none.
    void checkMaterialTextures(const Ogre::MaterialPtr& material);
}
