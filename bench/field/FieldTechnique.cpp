/*
 * Keeps the techniques in one constant table that the default, the lookup by name and the list of
 * names all read, so a new row reaches each of them. Callers get references or pointers into the
 * table, which stay valid for the whole run and can be compared by address.
 */
#include "field/FieldTechnique.h"

#include "FieldLayout.h"

namespace
{
    using Ogre::InstanceManager;

    // Dual quaternions hold no scale, and the texture techniques would put the cubes' world
    // transforms into the matrix texture as such; matrices keep the cubes' scale.
    const Ogre::uint16 matrixTextureFlags = FieldLayout::managerFlags & ~Ogre::IM_USEBONEDUALQUATERNIONS;

    // The first row is the default, so the order matters. The last two rows name an instancing
    // technique only to fill the field; kind decides whether it is read.
    const FieldTechnique techniques[] = {
        {"HWInstancingBasic", FieldTechnique::Instanced, InstanceManager::HWInstancingBasic,
         FieldLayout::material, FieldLayout::managerFlags},
        {"ShaderBased", FieldTechnique::Instanced, InstanceManager::ShaderBased,
         "Kestrin/ShaderBased/Cube", FieldLayout::managerFlags},
        {"TextureVTF", FieldTechnique::Instanced, InstanceManager::TextureVTF,
         "Kestrin/TextureVTF/Cube", matrixTextureFlags, true},
        {"HWInstancingVTF", FieldTechnique::Instanced, InstanceManager::HWInstancingVTF,
         "Kestrin/HWInstancingVTF/Cube", matrixTextureFlags},
        {"entities", FieldTechnique::Entities, InstanceManager::HWInstancingBasic, "Kestrin/Plain/Cube", 0},
        {"static-geometry", FieldTechnique::StaticGeometry, InstanceManager::HWInstancingBasic,
         "Kestrin/Plain/Cube", 0},
    };
}

const FieldTechnique& defaultFieldTechnique()
{
    return techniques[0];
}

const FieldTechnique* findFieldTechnique(const std::string& name)
{
    // The match is exact, case included.
    for (const FieldTechnique& technique : techniques)
        if (name == technique.name)
            return &technique;
    return nullptr;
}

std::string fieldTechniqueNames()
{
    std::string names;
    for (const FieldTechnique& technique : techniques)
        names += (names.empty() ? "" : ", ") + std::string(technique.name);
    return names;
}
