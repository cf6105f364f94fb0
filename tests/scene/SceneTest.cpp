// The instanced cube field and its per-frame roll, after the real start-up of one build variant.
// This file is compiled once per variant; what differs between them is the table below.
#include "KestrinApp.h"
#include "KestrinLister.h"
#include "SceneInterface.h"
#include "StagedDirectory.h"

#include <Ogre.h>
#include <OgreInstanceBatchHW.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayManager.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
    using EngineInterface::SceneMemoryMgrTypes;
    using MemoryType = std::optional<SceneMemoryMgrTypes>;

    // What one build variant is expected to show. The generation and staticScene fields select the
    // row, name goes into the test report, and the tests compare the remaining fields with the
    // running scene.
    struct Variant
    {
        int generation;
        bool staticScene;
        const char* name;
        bool cubesRoll;
        bool batchesStatic;
        // The 2.x rows expect the 1.x mask without its top two bits.
        Ogre::uint32 lightVisibilityFlags;
        // Empty where the interface has no memory types.
        MemoryType cubeMemoryType;
        // Kept apart from the cubes' type because the two differ in v2_static, where static cubes
        // hang under a dynamic root node.
        MemoryType rootMemoryType;
        bool logsInterfaceNote;
    };

    // Each pair of generation and staticScene may occur only once, since the lookup stops at the
    // first match. The static rows do not mirror each other: v1_static expects static batches,
    // while v2_static expects static memory types and batches that are not static.
    const Variant variants[] = {
        {1, false, "v1_dynamic", true, false, 0xFFFFFFFF, {}, {}, false},
        {1, true, "v1_static", false, true, 0xFFFFFFFF, {}, {}, false},
        {2, false, "v2_dynamic", true, false, 0x3FFFFFFF, EngineInterface::SCENE_DYNAMIC,
         EngineInterface::SCENE_DYNAMIC, true},
        {2, true, "v2_static", false, false, 0x3FFFFFFF, EngineInterface::SCENE_STATIC,
         EngineInterface::SCENE_DYNAMIC, true},
    };

    // Picks the row that matches the two build macros. The reference points into the constant
    // table, so a fixture can hold it for its whole life.
    const Variant& thisBuild()
    {
        // For example, generation 2 with KESTRIN_STATIC_SCENE at 0 passes over both 1.x rows and
        // returns v2_dynamic. Any non-zero value of that macro counts as static.
        for (const Variant& variant : variants)
            if (variant.generation == KESTRIN_ENGINE_GENERATION &&
                variant.staticScene == (KESTRIN_STATIC_SCENE != 0))
                return variant;
        // A build without a row stops here instead of being tested against another variant's
        // expectations.
        throw std::logic_error("no expectations for this build variant");
    }

    // The memory type of every object the scene interface made, as its watcher was told; the
    // 1.x interface has none to tell.
    class MemoryTypeRecord
    {
    public:
        // Only objects made after this constructor has run are recorded, so it must come before
        // the application's start-up. The callback keeps a pointer to this record, which therefore
        // must not move while it is being watched.
        MemoryTypeRecord()
        {
#if KESTRIN_ENGINE_GENERATION == 2
            EngineInterface::watchMemoryTypes(
                [this](const void* object, SceneMemoryMgrTypes type) { types[object] = type; });
#endif
        }
        // Takes the callback back before the map it writes to is destroyed.
        ~MemoryTypeRecord()
        {
#if KESTRIN_ENGINE_GENERATION == 2
            EngineInterface::watchMemoryTypes(nullptr);
#endif
        }
        // An object that was never reported gives an empty value. That equals the empty
        // expectation of the 1.x rows, so the same comparison serves both generations.
        MemoryType of(const void* object) const
        {
            const auto found = types.find(object);
            return found == types.end() ? std::nullopt : MemoryType(found->second);
        }

    private:
        std::unordered_map<const void*, SceneMemoryMgrTypes> types;
    };

    // The engine keeps an instance manager's flags and sub-mesh index to itself and leaves no
    // trace of them in a hardware-instancing batch; an explicit instantiation may name private
    // members, which is the one way to read them back.
    template <typename Tag, typename Tag::type member> struct PrivateMember
    {
        // Instantiating the template defines this function in the enclosing namespace, with the
        // member pointer built in. The tag argument selects the overload, so each tag can be bound
        // to one member only.
        friend typename Tag::type privateMember(Tag) { return member; }
    };
    struct InstancingFlags
    {
        using type = Ogre::uint16 Ogre::InstanceManager::*;
        // This declaration lets a call with a tag object find the function by argument-dependent
        // lookup; the definition comes from the instantiation below.
        friend type privateMember(InstancingFlags);
    };
    struct SubMeshIndex
    {
        using type = unsigned short Ogre::InstanceManager::*;
        friend type privateMember(SubMeshIndex);
    };
    // The type named in the tag must match the engine's declaration of the member exactly, or this
    // does not compile.
    template struct PrivateMember<InstancingFlags, &Ogre::InstanceManager::mInstancingFlags>;
    template struct PrivateMember<SubMeshIndex, &Ogre::InstanceManager::mSubMeshIdx>;

    const int fieldSide = 250;
    const size_t cubeCount = fieldSide * fieldSide;
    const char* const cubeMaterial = "Examples/Instancing/HWBasic/Cube";

    // The entry number counts along Z first and then along X, in steps of 0.5. Entry 251 gives 251
    // / 250 = 1 and 251 % 250 = 1, so it lies at (0.5, 0, 0.5). Multiples of 0.5 in this range are
    // exact in floating point, which is why the tests compare positions without a tolerance.
    Ogre::Vector3 gridPosition(size_t k)
    {
        return Ogre::Vector3(Ogre::Real(k / fieldSide) * 0.5f, 0, Ogre::Real(k % fieldSide) * 0.5f);
    }

    // Compares component by component, so a quaternion and its negative count as different
    // although they describe the same rotation.
    bool near(const Ogre::Quaternion& a, const Ogre::Quaternion& b, Ogre::Real tolerance = 1e-5f)
    {
        return std::abs(a.w - b.w) < tolerance && std::abs(a.x - b.x) < tolerance &&
               std::abs(a.y - b.y) < tolerance && std::abs(a.z - b.z) < tolerance;
    }

    // Counts the cubes that fail one property and remembers the first, so that a fault in
    // 62,500 cubes gives one line rather than 62,500.
    class Tally
    {
    public:
        // Only the pointer is kept, so the text must outlive the tally; the tests pass string
        // literals.
        explicit Tally(const char* property) : property(property) {}
        void check(bool ok, size_t index)
        {
            if (ok)
                return;
            // The comparison sees the count from before the increment, so only the first failure
            // stores its index.
            if (failures++ == 0)
                first = index;
        }
        friend std::ostream& operator<<(std::ostream& out, const Tally& tally)
        {
            out << tally.property << ": " << tally.failures << " cubes wrong";
            if (tally.failures)
                out << ", first is entry " << tally.first;
            return out;
        }
        size_t failures = 0;

    private:
        const char* property;
        size_t first = 0;
    };

    // Makes these inherited members public, so that the tests can inspect the application and
    // start it without entering its render loop.
    class SceneApp : public KestrinApp
    {
    public:
        using KestrinApp::camera;
        using KestrinApp::frameListener;
        using KestrinApp::instances;
        using KestrinApp::root;
        using KestrinApp::sceneManager;
        using KestrinApp::startUp;
    };

    // One start-up per test: the engine root is a singleton, and each test runs in its own
    // process, so no state leaks between tests.
    class SceneTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            RecordProperty("variant", variant.name);
            app = std::make_unique<SceneApp>();
            // When this fails, GoogleTest skips the test body, so the tests can use the started
            // application without checking for it again.
            ASSERT_TRUE(app->startUp());
        }

        // Gives null for a cube that is not attached to a node. The index must be below the number
        // of instances, as it is not checked.
        Ogre::SceneNode* nodeOf(size_t k) const { return app->instances[k]->getParentSceneNode(); }

        const Variant& variant = thisBuild();
        // The order of these members matters. They are built before SetUp() creates the
        // application, so the watcher hears of the objects made during start-up, and they are
        // destroyed after it, in reverse order of declaration.
        StagedDirectory stage;
        MemoryTypeRecord memoryTypes;
        std::unique_ptr<SceneApp> app;
    };

    TEST_F(SceneTest, FieldIsOneScaledUnturnedCubePerGridPointUnderTheRootNode)
    {
        const auto& instances = app->instances;
        ASSERT_EQ(instances.size(), cubeCount);
        // The set drops repeated pointers, so an equal size proves that no entity is listed twice.
        EXPECT_EQ(std::unordered_set<Ogre::InstancedEntity*>(instances.begin(), instances.end()).size(),
                  cubeCount);

        // Written out as literals rather than taken from gridPosition(), so that a mistake in that
        // helper shows as well. Entry 249 ends the first line at Z = 249 * 0.5 = 124.5, and entry
        // 250 starts the next one at X = 0.5.
        const struct
        {
            size_t entry;
            Ogre::Vector3 position;
        } corners[] = {{0, {0, 0, 0}},
                       {249, {0, 0, 124.5f}},
                       {250, {0.5f, 0, 0}},
                       {cubeCount - 1, {124.5f, 0, 124.5f}}};
        for (const auto& corner : corners)
        {
            ASSERT_NE(nodeOf(corner.entry), nullptr);
            EXPECT_EQ(nodeOf(corner.entry)->getPosition(), corner.position) << "entry " << corner.entry;
        }

        Ogre::SceneNode* root = app->sceneManager->getRootSceneNode();
        Tally parent("node is a direct child of the root node"), position("position"),
            scale("scale 0.2"), orientation("identity orientation"), attached("holds only its entity");
        for (size_t k = 0; k < cubeCount; ++k)
        {
            Ogre::SceneNode* node = nodeOf(k);
            ASSERT_NE(node, nullptr) << "entry " << k << " is not attached";
            parent.check(node->getParent() == root, k);
            position.check(node->getPosition() == gridPosition(k), k);
            scale.check(node->getScale() == Ogre::Vector3(0.2f, 0.2f, 0.2f), k);
            orientation.check(node->getOrientation() == Ogre::Quaternion::IDENTITY, k);
            // The count is tested first, so the object at index 0 is asked for only when there is
            // one.
            attached.check(node->numAttachedObjects() == 1 && node->getAttachedObject(0) == instances[k], k);
        }
        for (const Tally* tally : {&parent, &position, &scale, &orientation, &attached})
            EXPECT_EQ(tally->failures, 0u) << *tally;
    }

    TEST_F(SceneTest, CubesFillFullHardwareInstancingBatchesOfCubeMgr)
    {
        // Checked beforehand because the engine throws when asked for an instance manager it does
        // not have.
        ASSERT_TRUE(app->sceneManager->hasInstanceManager("CubeMgr"));
        Ogre::InstanceManager* manager = app->sceneManager->getInstanceManager("CubeMgr");
        EXPECT_EQ(manager->getInstancingTechnique(), Ogre::InstanceManager::HWInstancingBasic);
        // 24: dual-quaternion bones and one weight per vertex, not the engine's default 0.
        EXPECT_EQ(manager->*privateMember(InstancingFlags()),
                  Ogre::IM_USEBONEDUALQUATERNIONS | Ogre::IM_USEONEWEIGHT);
        EXPECT_EQ(manager->*privateMember(SubMeshIndex()), 0u);
        const Ogre::SubMesh* cube = Ogre::MeshManager::getSingleton()
                                        .getByName("Cube_d.mesh", Ogre::RGN_AUTODETECT)
                                        ->getSubMesh(0);

        // Gathers the entities of all the batches. Together with 100 in each batch and 62,500 /
        // 100 = 625 batches, equality with the application's own list shows that no cube is left
        // out or sits in two batches.
        std::unordered_set<Ogre::InstancedEntity*> batched;
        size_t batches = 0;
        // Walks the batches of this one material, so a cube created with another would be absent
        // from the set compared at the end.
        auto iterator = manager->getInstanceBatchIterator(cubeMaterial);
        while (iterator.hasMoreElements())
        {
            Ogre::InstanceBatch* batch = iterator.getNext();
            ++batches;
            EXPECT_NE(dynamic_cast<Ogre::InstanceBatchHW*>(batch), nullptr) << "batch " << batches;
            EXPECT_EQ(batch->_getMeshReference()->getName(), "Cube_d.mesh");
            // Each batch draws sub-mesh 0's own geometry.
            Ogre::RenderOperation drawn;
            batch->getRenderOperation(drawn);
            EXPECT_EQ(drawn.vertexData->vertexCount, cube->vertexData->vertexCount)
                << "batch " << batches;
            EXPECT_EQ(drawn.indexData->indexCount, cube->indexData->indexCount)
                << "batch " << batches;
            // Only the 1.x static build makes its batches static.
            EXPECT_EQ(batch->isStatic(), variant.batchesStatic) << "batch " << batches;
            Ogre::InstanceBatch::InstancedEntityVec inUse;
            Ogre::InstanceBatch::CustomParamsVec params;
            batch->getInstancedEntitiesInUse(inUse, params);
            EXPECT_EQ(inUse.size(), 100u) << "batch " << batches;
            batched.insert(inUse.begin(), inUse.end());
        }
        EXPECT_EQ(batches, cubeCount / 100);
        EXPECT_EQ(batched, std::unordered_set<Ogre::InstancedEntity*>(app->instances.begin(),
                                                                       app->instances.end()));
    }

    TEST_F(SceneTest, OneWhiteDirectionalLightAndACloseCameraOverTheGreyBackground)
    {
        EXPECT_EQ(app->camera->getViewport()->getBackgroundColour(),
                  Ogre::ColourValue(0.241f, 0.241f, 0.241f, 1.0f));
        EXPECT_EQ(app->sceneManager->getAmbientLight(), Ogre::ColourValue(0.1f, 0.1f, 0.1f, 1.0f));
        EXPECT_EQ(app->camera->getNearClipDistance(), 0.1f);
        EXPECT_EQ(app->camera->getFarClipDistance(), 300.0f);

        const auto& lights = app->sceneManager->getMovableObjects(Ogre::LightFactory::FACTORY_TYPE_NAME);
        // Must hold before the first element is read below. The collection is the one for the
        // light factory's type, which is what makes the static cast valid.
        ASSERT_EQ(lights.size(), 1u);
        auto* light = static_cast<Ogre::Light*>(lights.begin()->second);
        EXPECT_EQ(light->getType(), Ogre::Light::LT_DIRECTIONAL);
        EXPECT_FALSE(light->isAttached());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // The scene sets the direction on the unattached light itself, so it is read back there.
        EXPECT_EQ(light->getDirection(), Ogre::Vector3(1, -1, -1).normalisedCopy());
        EXPECT_EQ(app->camera->getPosition(), Ogre::Vector3(0, 1, -1));
        // The camera computes its direction from its orientation quaternion, so this needs a
        // tolerance where the position can be compared exactly. The expected direction leads from
        // (0, 1, -1) towards the origin.
        EXPECT_TRUE(app->camera->getDirection().positionEquals(
            Ogre::Vector3(0, -1, 1).normalisedCopy(), 1e-5f));
#pragma GCC diagnostic pop
        EXPECT_EQ(light->getDiffuseColour(), Ogre::ColourValue::White);
        EXPECT_EQ(light->getSpecularColour(), Ogre::ColourValue::White);
        EXPECT_EQ(light->getVisibilityFlags(), variant.lightVisibilityFlags)
            << std::hex << light->getVisibilityFlags();
    }

    TEST_F(SceneTest, EngineInterfaceGenerationShowsInMemoryTypesAndTheLog)
    {
        // In 1.x builds both sides are empty. In v2_static the root must be dynamic while the
        // cubes and their nodes below are static.
        EXPECT_EQ(memoryTypes.of(app->sceneManager->getRootSceneNode()), variant.rootMemoryType);
        Tally entity("entity memory type"), node("node memory type");
        for (size_t k = 0; k < cubeCount; ++k)
        {
            entity.check(memoryTypes.of(app->instances[k]) == variant.cubeMemoryType, k);
            node.check(memoryTypes.of(nodeOf(k)) == variant.cubeMemoryType, k);
        }
        EXPECT_EQ(entity.failures, 0u) << entity;
        EXPECT_EQ(node.failures, 0u) << node;

        const std::string log = stage.readFile("Ogre.log");
        const std::string note = "2.x scene interface runs on the installed OGRE";
        size_t notes = 0;
        // Counts every occurrence by resuming one character after the last hit, so a note logged
        // twice fails just as one that is absent does.
        for (size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + 1))
            ++notes;
        EXPECT_EQ(notes, variant.logsInterfaceNote ? 1u : 0u);
    }

    TEST_F(SceneTest, FrameStartedRollsEveryCubeByTheSummedFrameTimesInDynamicBuilds)
    {
        Ogre::FrameListener* listener = app->frameListener;
        // The cast gives null both for no listener and for one of another type, so one check
        // covers the two cases.
        ASSERT_NE(dynamic_cast<KestrinLister*>(listener), nullptr);

        // Turned away first, a roll about the cube's own Z axis differs from one about the
        // parent's.
        const size_t turnedEntry = 1;
        const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
        nodeOf(turnedEntry)->setOrientation(turn);

        // The roll has no limit: the last frame alone is longer than half a turn.
        const Ogre::Real frames[] = {0.25f, 0.5f, 0.0f, 4.0f};
        Ogre::Real total = 0;
        for (Ogre::Real seconds : frames)
        {
            std::vector<Ogre::Quaternion> before;
            for (size_t k = 0; k < cubeCount; ++k)
                before.push_back(nodeOf(k)->getOrientation());

            Ogre::FrameEvent evt;
            evt.timeSinceLastFrame = seconds;
            // A figure of its own, so that rolling by the wrong one of the two times shows.
            evt.timeSinceLastEvent = seconds + 10.0f;
            // Returning false from this callback would tell the engine to stop rendering.
            EXPECT_TRUE(listener->frameStarted(evt)) << "frame of " << seconds << " s";
            total += seconds;

            if (seconds == 0)
            {
                // The engine renormalises every rotated orientation, which may move its last bit.
                Tally unchanged("zero-length frame leaves the orientation");
                for (size_t k = 0; k < cubeCount; ++k)
                    unchanged.check(near(nodeOf(k)->getOrientation(), before[k], 1e-6f), k);
                EXPECT_EQ(unchanged.failures, 0u) << unchanged;
            }
        }

        // Rolls about one axis add up, so a single rotation by the total stands for all the
        // frames. Half of 4.75 radians is 2.375, whose cosine makes w about -0.72; the product of
        // the single rolls has the same sign, as near() requires.
        const Ogre::Quaternion roll = variant.cubesRoll
                                          ? Ogre::Quaternion(Ogre::Radian(total), Ogre::Vector3::UNIT_Z)
                                          : Ogre::Quaternion::IDENTITY;
        Tally orientation("orientation"), position("position"), scale("scale");
        for (size_t k = 0; k < cubeCount; ++k)
        {
            // With the roll on the right it acts about the cube's own Z axis; roll * turn would be
            // about the parent's. In static builds the roll is the identity, so this entry must
            // simply keep its turn.
            const Ogre::Quaternion expected = k == turnedEntry ? turn * roll : roll;
            orientation.check(near(nodeOf(k)->getOrientation(), expected), k);
            position.check(nodeOf(k)->getPosition() == gridPosition(k), k);
            scale.check(nodeOf(k)->getScale() == Ogre::Vector3(0.2f, 0.2f, 0.2f), k);
        }
        for (const Tally* tally : {&orientation, &position, &scale})
            EXPECT_EQ(tally->failures, 0u) << *tally;
        // Repeats the check for one cube to print its actual orientation, which the tally's line
        // does not contain.
        EXPECT_TRUE(near(nodeOf(0)->getOrientation(), roll)) << nodeOf(0)->getOrientation();
    }

    TEST_F(SceneTest, RenderedFramesDriveTheCubeListenerUnderTheStatisticsOverlay)
    {
        Ogre::Overlay* overlay = Ogre::OverlayManager::getSingleton().getByName("Core/DebugOverlay");
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());

        // The engine's first frame has no time since a previous one; the second has.
        ASSERT_TRUE(app->root->renderOneFrame());
        ASSERT_TRUE(app->root->renderOneFrame());
        EXPECT_TRUE(overlay->isVisible());

        const Ogre::Quaternion shared = nodeOf(0)->getOrientation();
        // Real frame times cannot be predicted, so no exact angle is expected. Since w is the
        // cosine of half the angle, a small roll already brings it below 1.
        if (variant.cubesRoll)
        {
            // A roll about Z only, by the real frame time.
            EXPECT_LT(shared.w, 1.0f) << shared;
            // Exact zero is right here: multiplying rotations about Z alone never produces an X or
            // Y part.
            EXPECT_EQ(shared.x, 0.0f);
            EXPECT_EQ(shared.y, 0.0f);
        }
        else
        {
            EXPECT_EQ(shared, Ogre::Quaternion::IDENTITY);
        }
        // Compared without a tolerance, because cubes that start alike and go through the same
        // steps end with identical values.
        Tally same("orientation shared by every cube");
        for (size_t k = 0; k < cubeCount; ++k)
            same.check(nodeOf(k)->getOrientation() == shared, k);
        EXPECT_EQ(same.failures, 0u) << same;
    }

    // The memory types are for the tests alone: the executable links no container that holds
    // them, so its field costs what the engine's own does.
    TEST(Deliverable, LinksNoRecordOfMemoryTypes)
    {
        // Demangling is needed for the pattern below to recognise template names, and the quotes
        // keep a path with spaces in one piece.
        const std::string command = "nm --demangle --defined-only '" KESTRIN_DELIVERABLE "'";
        // The deleter closes the pipe on every way out, including the early return of a failed
        // assertion.
        std::unique_ptr<FILE, int (*)(FILE*)> symbols(popen(command.c_str(), "r"), pclose);
        ASSERT_NE(symbols, nullptr) << command;
        // The part before the type name may not cross a closing bracket, so the type has to appear
        // before the first one after the container's name. A map<void const*,
        // EngineInterface::SceneMemoryMgrTypes> matches, while a std::function taking the type as
        // a parameter does not by itself.
        const std::regex container(
            "(map|set|_Hashtable|_Rb_tree|vector|deque|list|array)<[^>]*SceneMemoryMgrTypes");
        size_t read = 0;
        std::vector<std::string> records;
        char line[4096];
        while (std::fgets(line, sizeof(line), symbols.get()))
        {
            ++read;
            if (std::regex_search(line, container))
                records.push_back(line);
        }
        // popen() succeeds once the shell starts, even if nm then fails. Without this check an
        // empty listing would pass as a clean result.
        ASSERT_GT(read, 0u) << command << " listed no symbols";
        // The message is evaluated only on failure, when there is at least one record to show.
        EXPECT_TRUE(records.empty()) << records.size() << " symbols, the first: " << records[0];
    }
}
