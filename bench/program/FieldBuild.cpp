/*
 * Checks a batch size against the engine's limit, counts the batches of an instance manager, and
 * bakes a square field of cubes into static geometry. The two counts are made on what the engine
 * really built, not worked out from the number of cubes.
 */
#include "FieldBuild.h"

#include "BenchOptions.h"
#include "FieldLayout.h"

#include <OgreEntity.h>
#include <OgreStaticGeometry.h>

void checkBatchLimit(Ogre::InstanceManager& manager, const FieldTechnique& technique, int perBatch)
{
    const size_t limit =
        manager.getMaxOrBestNumInstancesPerBatch(technique.material, size_t(perBatch), technique.managerFlags);
    // Zero has to be handled first: the next test would otherwise report a limit of 0 instances,
    // although no batch size could help.
    if (limit == 0)
        throw TechniqueRefused("--technique " + std::string(technique.name) +
                               ": the engine finds no instancing technique of material " +
                               technique.material + " that this render system supports");
    // perBatch must not be negative, because the cast would turn it into a huge size. A value
    // equal to the limit passes.
    if (size_t(perBatch) > limit)
        throw UsageError("--per-batch " + std::to_string(perBatch) + " is over " + technique.name +
                         "'s limit of " + std::to_string(limit) +
                         " instances per batch (InstanceManager::getMaxOrBestNumInstancesPerBatch "
                         "for material " + technique.material + ")");
}

long batchesOf(Ogre::InstanceManager& manager)
{
    long batches = 0;
    // The map holds one list of batches per material, so the list sizes are added up.
    for (auto it = manager.getInstanceBatchMapIterator(); it.hasMoreElements(); it.moveNext())
        batches += long(it.peekNextValue().size());
    return batches;
}

long buildStaticGeometry(Ogre::SceneManager& sceneManager, const FieldTechnique& technique, int side)
{
    using namespace Ogre;
    // The entity only serves as a definition for addEntity and is never attached to a node, so it
    // can be destroyed after the build. Its material is set before the loop because addEntity
    // reads it at each call.
    Entity* cube = sceneManager.createEntity(FieldLayout::mesh);
    cube->setMaterialName(technique.material);
    StaticGeometry* geometry = sceneManager.createStaticGeometry("CubeField");
    const Vector3 scale(FieldLayout::scale, FieldLayout::scale, FieldLayout::scale);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            geometry->addEntity(cube, Vector3(i * FieldLayout::spacing, 0, j * FieldLayout::spacing),
                                Quaternion::IDENTITY, scale);
    geometry->build();
    sceneManager.destroyEntity(cube);
    long batches = 0;
    // The regions are filled by build, so counting any earlier would give 0.
    for (const auto& region : geometry->getRegions())
        for (const StaticGeometry::LODBucket* lod : region.second->getLODBuckets())
            for (const auto& material : lod->getMaterialBuckets())
                batches += long(material.second->getGeometryList().size());
    return batches;
}
