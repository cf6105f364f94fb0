// The parts of building a benchmark field that the stress test's benchmark and the bare-engine
// program share: the batch-size limit of an instancing technique, the batches an instance
// manager made, and the field baked into static geometry.
#pragma once

#include "field/FieldTechnique.h"

#include <OgreInstanceManager.h>
#include <OgreSceneManager.h>

// Throws TechniqueRefused when the render system has no instancing technique for the material,
// UsageError when perBatch is over the technique's limit, naming it, or over the 255 that
// ShaderBased draws right.
void checkBatchLimit(Ogre::InstanceManager& manager, const FieldTechnique& technique, int perBatch);

long batchesOf(Ogre::InstanceManager& manager);

// ShaderBased's vertex program declares its matrix array of MATRIX_ROWS (768) rows, and the engine
// sends the whole declared array with every batch. Sized for perBatch, a batch sends its own
// matrices only; a larger batch than a one-byte index tells apart (256) keeps the array at 256
// instances, so that the engine's limit refuses it. Other techniques are left as they are. Call
// before the technique's material is first loaded.
void fitMatrixArray(const FieldTechnique& technique, int perBatch);

// One entity placed at every cube's spot, then baked; returns the batches made. The engine's
// default region (1000 units a side) holds the whole field; its geometry is split into batches
// of at most 65,536 vertices (2,730 cubes), and each batch is culled or drawn whole.
long buildStaticGeometry(Ogre::SceneManager& sceneManager, const FieldTechnique& technique, int side);
