// The ways the benchmark can draw the cube field: each of the engine's instancing techniques with
// a material written for it, plain entities (one per cube, the baseline without instancing) and
// the engine's static geometry.
#pragma once

#include <OgreIteratorWrapper.h>
#include <OgreCommon.h>
#include <OgreInstanceManager.h>

#include <string>

struct FieldTechnique
{
    enum Kind
    {
        Instanced,
        Entities,
        StaticGeometry
    };

    const char* name;
    Kind kind;
    // Instanced only.
    Ogre::InstanceManager::InstancingTechnique instancing;
    const char* material;
    // The instance manager's flags (Ogre::InstanceManagerFlags).
    Ogre::uint16 managerFlags;
    // Its batches refill their matrices only in a frame whose bounds the engine settled; moving
    // cubes need a BatchBoundsFlush.
    bool needsBoundsFlush = false;
};

// The deliverables' own: basic hardware instancing.
const FieldTechnique& defaultFieldTechnique();

// Null for a name that is none of fieldTechniqueNames().
const FieldTechnique* findFieldTechnique(const std::string& name);

// Every name, comma-separated, for messages and the usage text.
std::string fieldTechniqueNames();
