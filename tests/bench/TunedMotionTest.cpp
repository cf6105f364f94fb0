// The benchmark's tuned motions on the real field of this dynamic variant, driven with fixed frame
// times through the engine: they must move every cube exactly as the deliverable's roll does.
#include "KestrinLister.h"
#include "StagedDirectory.h"
#include "program/BenchApp.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
    // 62,500 cubes in all. The last broken field expects index 62499 in its message, and
    // gridPosition divides by the same 250, so a change here has to reach both.
    const size_t cubeCount = 250 * 250;
    // The roll has no limit and a zero-length frame turns nothing: both are in here.
    const Ogre::Real frameTimes[] = {0.25f, 0.5f, 0.0f, 4.0f};
    // The sum of frameTimes: 0.25 + 0.5 + 0 + 4. Each value is exact in binary, so the sum carries
    // no rounding; change the two together.
    const Ogre::Real totalTime = 4.75f;
    // Turned away first, a cube shows a roll about the parent's Z axis instead of its own.
    const size_t turnedCube = 1;
    // A quarter turn about Y carries the cube's own Z axis onto the parent's X axis, so rolls
    // about the two Z axes end in clearly different orientations.
    const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);

    class TunedApp : public BenchApp
    {
    public:
        explicit TunedApp(char tuning) : BenchApp(optionsFor(tuning), StartupSplit(processStart(), BenchClock::now())) {}

        using BenchApp::frameListener;
        using BenchApp::instances;
        using BenchApp::root;
        using BenchApp::sceneManager;
        using BenchApp::startUp;

    private:
        // Static because it runs in the constructor's initializer list, before the base class
        // exists.
        static BenchOptions optionsFor(char tuning)
        {
            BenchOptions options;
            options.tuning = tuning;
            // More threads than a one-CPU machine has CPUs, so that the shares really run apart.
            options.motionThreads = 3;
            return options;
        }
    };

    // Compares component by component, so q and -q count as different although they are the same
    // rotation. The expected roll still matches: adding up the frames and turning once by 4.75 rad
    // both reach the half angle 2.375, with w near -0.72.
    bool near(const Ogre::Quaternion& a, const Ogre::Quaternion& b, Ogre::Real tolerance = 1e-5f)
    {
        return std::abs(a.w - b.w) < tolerance && std::abs(a.x - b.x) < tolerance &&
               std::abs(a.y - b.y) < tolerance && std::abs(a.z - b.z) < tolerance;
    }

    // The bounds lie as far out as 124.5, where neighbouring floats are about 0.000008 apart; 1e-4
    // leaves room for roughly a dozen such steps of rounding.
    bool near(const Ogre::AxisAlignedBox& a, const Ogre::AxisAlignedBox& b)
    {
        return a.getMinimum().positionEquals(b.getMinimum(), 1e-4f) &&
               a.getMaximum().positionEquals(b.getMaximum(), 1e-4f);
    }

    bool near(const Ogre::Affine3& a, const Ogre::Affine3& b)
    {
        // Three rows suffice, since the fourth row of an affine matrix is fixed. Column 3 is the
        // translation, whose multiples of 0.5 are exact in float.
        for (size_t row = 0; row < 3; ++row)
            for (size_t column = 0; column < 4; ++column)
                if (std::abs(a[row][column] - b[row][column]) > 1e-5f)
                    return false;
        return true;
    }

    // Where cube k must stand, counting along Z first: k = 251 gives row 1, column 1 and so (0.5,
    // 0, 0.5), and k = 62499 gives (124.5, 0, 124.5). The integer division has to happen before
    // the conversion to Real.
    Ogre::Vector3 gridPosition(size_t k)
    {
        return Ogre::Vector3(Ogre::Real(k / 250) * 0.5f, 0, Ogre::Real(k % 250) * 0.5f);
    }

    // The cube's bounds where its transform puts them: what the scene update must leave behind.
    Ogre::AxisAlignedBox boundsAt(const Ogre::InstancedEntity* cube, const Ogre::Vector3& position,
                                  const Ogre::Vector3& scale, const Ogre::Quaternion& orientation)
    {
        Ogre::Affine3 transform;
        transform.makeTransform(position, scale, orientation);
        // A copy, because transform rewrites the box in place. The result is the axis-aligned box
        // around the rotated cube, so its extents change with the roll and give away bounds left
        // from another angle.
        Ogre::AxisAlignedBox bounds = cube->getBoundingBox();
        bounds.transform(transform);
        return bounds;
    }

    // Counts the cubes that fail one property and remembers the first.
    struct Tally
    {
        // A bare pointer: each Tally here is given a string literal, which outlives it.
        const char* property;
        size_t failures = 0;
        size_t first = 0;
        void check(bool ok, size_t k)
        {
            // The count goes up only when ok is false, and first is set only on the step from 0 to
            // 1. Failures at 5 and 9 leave failures = 2 and first = 5; with none, first stays 0
            // and is still a valid index for messages.
            if (!ok && failures++ == 0)
                first = k;
        }
    };

    std::ostream& operator<<(std::ostream& out, const Tally& tally)
    {
        return out << tally.property << ": " << tally.failures << " cubes wrong, first " << tally.first;
    }

    // Runs its test once per tuning letter, on motions that leave each cube on a scene node.
    class NodeMotionTest : public ::testing::TestWithParam<char>
    {
    protected:
        // A failed assertion here makes GoogleTest skip the test body, so the body can index nodes
        // and instances up to cubeCount without checking again.
        void SetUp() override
        {
            app = std::make_unique<TunedApp>(GetParam());
            ASSERT_TRUE(app->startUp());
            ASSERT_EQ(app->instances.size(), cubeCount);
            // nodes[k] belongs to instances[k]; the tests rely on this shared index. The pointers
            // are borrowed from the scene.
            for (Ogre::InstancedEntity* cube : app->instances)
                nodes.push_back(cube->getParentSceneNode());
        }

        // Declared before the app, so it is set up first and outlives it.
        StagedDirectory stage;
        std::unique_ptr<TunedApp> app;
        std::vector<Ogre::SceneNode*> nodes;
    };

    TEST_P(NodeMotionTest, LeavesEveryCubeAsTheDeliverablesRollAndTheSceneUpdateSeesIt)
    {
        // Must come before the start orientations are recorded, so that the second pass starts
        // from the same turned cube.
        nodes[turnedCube]->setOrientation(turn);
        std::vector<Ogre::Quaternion> start;
        for (Ogre::SceneNode* node : nodes)
            start.push_back(node->getOrientation());

        // The engine passes the given time on to its frame listeners in place of a measured one,
        // which makes the roll repeatable.
        for (Ogre::Real seconds : frameTimes)
        {
            ASSERT_TRUE(app->root->renderOneFrame(seconds));
            // Bounds come only from the engine's scene update, so a cube it skipped keeps the
            // bounds of an earlier frame.
            Tally bounds{"world bounds follow the orientation"};
            // The expected box is built from the node's position, scale and orientation relative
            // to its parent, so it equals the world bounds only while the parents themselves add
            // no transform.
            for (size_t k = 0; k < cubeCount; ++k)
                bounds.check(near(nodes[k]->_getWorldAABB(),
                                  boundsAt(app->instances[k], nodes[k]->getPosition(), nodes[k]->getScale(),
                                           nodes[k]->getOrientation())),
                             k);
            EXPECT_EQ(bounds.failures, 0u) << bounds << " after the frame of " << seconds << " s";
        }
        // Copies of the tuned result, taken before the same nodes are set back for the second
        // pass.
        std::vector<Ogre::Quaternion> tuned;
        for (Ogre::SceneNode* node : nodes)
            tuned.push_back(node->getOrientation());

        // The deliverable's own roll, from the same start over the same frames.
        for (size_t k = 0; k < cubeCount; ++k)
            nodes[k]->setOrientation(start[k]);
        auto* lister = dynamic_cast<KestrinLister*>(app->frameListener);
        ASSERT_NE(lister, nullptr);
        // The qualified call bypasses virtual dispatch, so KestrinLister's own roll runs even if
        // the listener in use overrides it.
        for (Ogre::Real seconds : frameTimes)
        {
            Ogre::FrameEvent evt;
            evt.timeSinceLastFrame = seconds;
            // Differs from the frame time on purpose: a roll that read this field would reach
            // 44.75 rad instead of 4.75 and fail the check on cube 0.
            evt.timeSinceLastEvent = seconds + 10.0f;
            ASSERT_TRUE(lister->KestrinLister::frameStarted(evt));
        }
        const Ogre::Quaternion roll(Ogre::Radian(totalTime), Ogre::Vector3::UNIT_Z);
        // Guards the comparison below, which would also hold if neither roll had turned anything.
        // Cube 0 serves because it was not turned beforehand.
        ASSERT_TRUE(near(nodes[0]->getOrientation(), roll))
            << "the deliverable's roll did not turn the field: " << nodes[0]->getOrientation();

        Tally same{"same orientation, to the bit"};
        // Exact comparison without a tolerance: a tuned motion that rounds differently in a single
        // step fails here.
        for (size_t k = 0; k < cubeCount; ++k)
            same.check(tuned[k] == nodes[k]->getOrientation(), k);
        EXPECT_EQ(same.failures, 0u) << same << ": tuned " << tuned[same.first] << ", deliverable "
                                     << nodes[same.first]->getOrientation();
    }

    INSTANTIATE_TEST_SUITE_P(Tunings, NodeMotionTest, ::testing::Values('a', 'b'),
                             [](const ::testing::TestParamInfo<char>& info) {
                                 // Adding a char to a string appends the letter, giving names such
                                 // as Tuned_a.
                                 return std::string("Tuned_") + info.param;
                             });

    // A field that breaks what the parent-marked motions rely on is refused when the motion is
    // made, before any thread could touch a node the mark does not cover.
    struct BrokenField
    {
        const char* name;
        // Gets the scene and the test's own list of cubes, and may spoil either one.
        std::function<void(Ogre::SceneManager&, std::vector<Ogre::InstancedEntity*>&)> spoil;
        // Looked for as a part of the exception's description, not as the whole of it.
        const char* problem;
    };

    // Gives GoogleTest a readable name; without it the parameter would be printed as raw bytes.
    void PrintTo(const BrokenField& field, std::ostream* out) { *out << field.name; }

    // Only its address matters. It lives as long as the program, so no node can be left pointing
    // at a dead listener.
    Ogre::Node::Listener noListener;

    const BrokenField brokenFields[] = {
        {"Empty", [](Ogre::SceneManager&, std::vector<Ogre::InstancedEntity*>& cubes) { cubes.clear(); },
         "no cubes"},
        {"CubeUnderAnotherParent",
         [](Ogre::SceneManager& scene, std::vector<Ogre::InstancedEntity*>& cubes) {
             // The node has to leave its old parent first, as Ogre refuses to add a node that
             // already has one.
             Ogre::SceneNode* node = cubes[7]->getParentSceneNode();
             node->getParentSceneNode()->removeChild(node);
             scene.getRootSceneNode()->createChildSceneNode()->addChild(node);
         },
         "cube 7's node has another parent"},
        {"CubeWithAListener",
         [](Ogre::SceneManager&, std::vector<Ogre::InstancedEntity*>& cubes) {
             // The last cube, so a check that stopped short of the end would miss it.
             cubes[cubeCount - 1]->getParentSceneNode()->setListener(&noListener);
         },
         "cube 62499's node has a listener"},
    };

    class BrokenFieldTest : public ::testing::TestWithParam<BrokenField>
    {
    };

    TEST_P(BrokenFieldTest, IsRefusedByTheParentMarkedMotions)
    {
        StagedDirectory stage;
        // A tuning that keeps the nodes, which two of the spoilers reach through the cubes.
        TunedApp app('a');
        ASSERT_TRUE(app.startUp());
        // A copy, so that clearing it leaves the app's own list whole for the clean-up at the end.
        std::vector<Ogre::InstancedEntity*> cubes = app.instances;
        GetParam().spoil(*app.sceneManager, cubes);
        for (char tuning : {'a', 'b'})
        {
            try
            {
                makeFieldMotion(tuning, app.sceneManager, cubes, 3);
                // Not fatal, so the second tuning is still tried on the same spoilt field.
                ADD_FAILURE() << "tuning " << tuning << " took the field";
            }
            catch (const Ogre::Exception& e)
            {
                EXPECT_NE(e.getDescription().find(GetParam().problem), std::string::npos)
                    << e.getDescription();
            }
        }
        // Takes noListener off again before the app is torn down; for the other fields this
        // changes nothing.
        for (Ogre::InstancedEntity* cube : app.instances)
            cube->getParentSceneNode()->setListener(nullptr);
    }

    INSTANTIATE_TEST_SUITE_P(Fields, BrokenFieldTest, ::testing::ValuesIn(brokenFields),
                             [](const auto& info) { return std::string(info.param.name); });

    TEST(NodelessMotionTest, CubesLeaveTheSceneGraphAndTurnTheirOwnTransformsAsTheRollWould)
    {
        StagedDirectory stage;
        TunedApp app('c');
        ASSERT_TRUE(app.startUp());
        ASSERT_EQ(app.instances.size(), cubeCount);

        Tally detached{"cube has no node"};
        for (size_t k = 0; k < cubeCount; ++k)
            detached.check(!app.instances[k]->isAttached(), k);
        EXPECT_EQ(detached.failures, 0u) << detached;
        // What is left under the root are the instance batches' own nodes, one per 100 cubes.
        EXPECT_LE(app.sceneManager->getRootSceneNode()->getChildren().size(), cubeCount / 100);

        // Set on the cube itself, as there is no node to turn.
        app.instances[turnedCube]->setOrientation(turn);
        for (Ogre::Real seconds : frameTimes)
            ASSERT_TRUE(app.root->renderOneFrame(seconds));

        const Ogre::Quaternion roll(Ogre::Radian(totalTime), Ogre::Vector3::UNIT_Z);
        const Ogre::Vector3 scale(0.2f, 0.2f, 0.2f);
        Tally orientation{"orientation"}, position{"position"}, scaled{"scale"};
        Tally drawn{"transform drawn with"};
        for (size_t k = 0; k < cubeCount; ++k)
        {
            const Ogre::InstancedEntity* cube = app.instances[k];
            // The roll stands on the right, so it acts about the cube's own Z axis and the turn
            // follows. With roll * turn the cube would roll about the parent's Z axis.
            const Ogre::Quaternion expected = k == turnedCube ? turn * roll : roll;
            orientation.check(near(cube->getOrientation(), expected), k);
            // Position and scale are compared exactly, because a roll has no reason to touch them.
            position.check(cube->getPosition() == gridPosition(k), k);
            scaled.check(cube->getScale() == scale, k);
            Ogre::Affine3 transform;
            // Built from the cube's current orientation, not the expected one: this tally finds a
            // drawn matrix that lags behind the cube, while a wrong angle shows up in the
            // orientation tally.
            transform.makeTransform(gridPosition(k), scale, cube->getOrientation());
            drawn.check(near(cube->_getParentNodeFullTransform(), transform), k);
        }
        for (const Tally* tally : {&orientation, &position, &scaled, &drawn})
            EXPECT_EQ(tally->failures, 0u) << *tally;
    }
}
