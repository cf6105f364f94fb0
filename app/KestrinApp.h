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

    // The steps of buildScene that any field of cubes takes. Light, background and camera pose:
    void setUpView();
    // Throws, naming the file, unless the cube mesh is whole and has the geometry the field needs.
    void checkCubeMesh();
    // The cube mesh where the engine found it, or null before it is loaded.
    Ogre::MeshPtr cubeMesh() const;
    // The material of that name as the cubes' instance batches draw it.
    Ogre::MaterialPtr cubeMaterial(const Ogre::String& material) const;
    // Throws, naming the material or texture file, unless the material exists, its textures are
    // whole and this render system draws it.
    void checkCubeMaterial(const Ogre::String& material);
    // Where a missing material was looked for: the mesh's group if the material is declared in
    // another, else every resource location.
    Ogre::String whereSought(const Ogre::String& material) const;
    // A new scene node holding cube, the cube in row i, column j, at its place and scale.
    Ogre::SceneNode* placeCube(Ogre::MovableObject* cube, int i, int j);
    // side x side instanced cubes of material, each on a node of its own, into instances.
    void buildInstancedField(Ogre::InstanceManager* manager, const Ogre::String& material, int side);

    // Every cube in creation order; the engine owns the entities, this list only their addresses.
    std::vector<Ogre::InstancedEntity*> instances;
};
