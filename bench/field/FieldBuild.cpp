/*
 * Prepares and measures the batches a cube field is drawn in. For an instanced field,
 * fitMatrixArray rewrites the vertex program's source first, because checkBatchLimit may load the
 * material; batchesOf counts once the instances exist. buildStaticGeometry takes the other path,
 * with no instance manager: it bakes the whole field and counts its batches itself.
 */
#include "field/FieldBuild.h"

#include "FieldLayout.h"
#include "field/BenchOptions.h"

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreStaticGeometry.h>
#include <OgreTechnique.h>

#include <algorithm>

void checkBatchLimit(Ogre::InstanceManager& manager, const FieldTechnique& technique, int perBatch)
{
    // The engine answers with the most instances that this technique, material and set of flags
    // can take in one batch, where perBatch is the size asked for.
    const size_t limit =
        manager.getMaxOrBestNumInstancesPerBatch(technique.material, size_t(perBatch), technique.managerFlags);
    // Zero has to be caught before the comparison below, which would otherwise report every size
    // as over a limit of 0 and blame the batch size for an unsupported technique.
    if (limit == 0)
        throw TechniqueRefused("--technique " + std::string(technique.name) +
                               ": the engine finds no instancing technique of material " +
                               technique.material + " that this render system supports");
    if (size_t(perBatch) > limit)
        throw UsageError("--per-batch " + std::to_string(perBatch) + " is over " + technique.name +
                         "'s limit of " + std::to_string(limit) +
                         " instances per batch (InstanceManager::getMaxOrBestNumInstancesPerBatch "
                         "for material " + technique.material + ")");
    // The engine's limit for ShaderBased is what a one-byte index tells apart, 256, but a batch of
    // 256 draws all its instances at one instance's place.
    const int shaderBasedDrawsRight = 255;
    if (technique.instancing == Ogre::InstanceManager::ShaderBased && perBatch > shaderBasedDrawsRight)
        throw UsageError("--per-batch " + std::to_string(perBatch) + " is over the " +
                         std::to_string(shaderBasedDrawsRight) + " instances per batch that " + technique.name +
                         " draws right: the engine allows " + std::to_string(limit) +
                         ", but a batch of 256 draws all its cubes at one cube's place");
}

long batchesOf(Ogre::InstanceManager& manager)
{
    // The map keeps a list of batches for each material, so the sizes of the lists are summed.
    // Batches come into being as instanced entities are created, so the count is right only after
    // the last cube is made.
    long batches = 0;
    for (auto it = manager.getInstanceBatchMapIterator(); it.hasMoreElements(); it.moveNext())
        batches += long(it.peekNextValue().size());
    return batches;
}

void fitMatrixArray(const FieldTechnique& technique, int perBatch)
{
    using namespace Ogre;
    // Kind is tested as well as instancing, since entities and static geometry also carry an
    // instancing value, which means nothing for them.
    if (technique.kind != FieldTechnique::Instanced || technique.instancing != InstanceManager::ShaderBased)
        return;
    const MaterialPtr material = MaterialManager::getSingleton().getByName(technique.material);
    // A missing material, or one without the vertex program, is named when the field's checks
    // load it.
    if (!material || !material->getNumTechniques() || !material->getTechnique(0)->getNumPasses() ||
        !material->getTechnique(0)->getPass(0)->hasVertexProgram())
        return;
    const GpuProgramPtr& program = material->getTechnique(0)->getPass(0)->getVertexProgram();
    // Neither this render system's GLSL compiler nor the engine's reading of the program's
    // uniforms takes preprocessor_defines: the size goes into the source's own definition.
    const String source =
        ResourceGroupManager::getSingleton().openResource(program->getSourceFile(), program->getGroup())->getAsString();
    // The line break is part of the text sought, so that a longer number beginning with 768 does
    // not match; the error message below cuts it off again.
    const String definition = "#define MATRIX_ROWS 768\n";
    const size_t at = source.find(definition);
    // Going on without the line would leave the array at a size that does not follow perBatch, so
    // a changed shader source stops the run here.
    if (at == String::npos)
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                    program->getSourceFile() + " (vertex program of material " + technique.material +
                        ") lacks the line '" + definition.substr(0, definition.size() - 1) +
                        "' by which its matrix array is sized for the batch",
                    "fitMatrixArray");
    const int oneByteIndices = 256;
    // Each instance takes three rows of the array: a perBatch of 80 gives 240 rows, 256 gives 768,
    // and 300 is held at 768 as well.
    program->setSource(source.substr(0, at) + "#define MATRIX_ROWS " +
                       std::to_string(3 * std::min(perBatch, oneByteIndices)) + "\n" +
                       source.substr(at + definition.size()));
    // Reading the material's parameters compiled the program from its file already; loaded
    // whole, it can be compiled anew from the source.
    program->load();
    program->reload();
}

long buildStaticGeometry(Ogre::SceneManager& sceneManager, const FieldTechnique& technique, int side)
{
    using namespace Ogre;
    // One entity is the pattern for every placement. It is never attached to a node, so it is not
    // drawn itself, and it is destroyed once the geometry is built.
    Entity* cube = sceneManager.createEntity(FieldLayout::mesh);
    cube->setMaterialName(technique.material);
    // The name is fixed, so a scene manager can hold one such field at a time.
    StaticGeometry* geometry = sceneManager.createStaticGeometry("CubeField");
    const Vector3 scale(FieldLayout::scale, FieldLayout::scale, FieldLayout::scale);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            geometry->addEntity(cube, Vector3(i * FieldLayout::spacing, 0, j * FieldLayout::spacing),
                                Quaternion::IDENTITY, scale);
    geometry->build();
    sceneManager.destroyEntity(cube);
    // The regions exist only after build. Each geometry bucket, found under region, level of
    // detail and material, is one batch: 62,500 cubes at up to 2,730 a batch make 23 in a single
    // region with one level and one material.
    long batches = 0;
    for (const auto& region : geometry->getRegions())
        for (const StaticGeometry::LODBucket* lod : region.second->getLODBuckets())
            for (const auto& material : lod->getMaterialBuckets())
                batches += long(material.second->getGeometryList().size());
    return batches;
}
