// The instancing stress test: a field of 250 x 250 instanced cubes under one directional light.
#pragma once

#include "ExampleApplication.h"

#include <vector>

class KestrinApp : public Ogre::ExampleApplication
{
public:
    KestrinApp();
    ~KestrinApp() override;

protected:
    void setupFrameListener() override;
    void buildScene() override;

    // Every cube in creation order; the engine owns the entities, this list only their addresses.
    std::vector<Ogre::InstancedEntity*> instances;
};
