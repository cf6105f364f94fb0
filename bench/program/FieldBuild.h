// The parts of building a benchmark field that the stress test's benchmark and the bare-engine
// program share: the batch-size limit of an instancing technique, the batches an instance
// manager made, and the field baked into static geometry.
#pragma once

#include "FieldTechnique.h"

#include <OgreInstanceManager.h>
#include <OgreSceneManager.h>

// Throws TechniqueRefused when the render system has no instancing technique for the material,
// UsageError when perBatch is over the technique's limit, naming it.
void checkBatchLimit(Ogre::InstanceManager& manager, const FieldTechnique& technique, int perBatch);

long batchesOf(Ogre::InstanceManager& manager);

// One entity placed at every cube's spot, then baked; returns the batches made. The engine's
// default region (1000 units a side) holds the whole field; its geometry is split into batches
// of at most 65,536 vertices (2,730 cubes), and each batch is culled or drawn whole.
long buildStaticGeometry(Ogre::SceneManager& sceneManager, const FieldTechnique& technique, int side);
