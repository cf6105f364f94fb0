// The benchmark's matched roll baseline on the real field of this dynamic variant: in each frame of
// a roll comparison, the plain pass must make exactly the calls of the deliverable's own loop, on
// the same nodes in the same order with the same angle, and each loop gets its own time.
#include "StagedDirectory.h"
#include "program/BenchApp.h"
#include "program/BenchLister.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    struct RollCall
    {
        const Ogre::Node* node;
        Ogre::Real radians;
        Ogre::Node::TransformSpace space;

        bool operator==(const RollCall& other) const
        {
            return node == other.node && radians == other.radians && space == other.space;
        }
    };

    // Stands in for a cube's node and notes every roll it is asked for before doing it.
    class CountingNode : public Ogre::SceneNode
    {
    public:
        CountingNode(Ogre::SceneManager* creator, std::vector<RollCall>& calls)
            : Ogre::SceneNode(creator), calls(calls)
        {
        }

        void roll(const Ogre::Radian& angle, TransformSpace relativeTo) override
        {
            calls.push_back({this, angle.valueRadians(), relativeTo});
            Ogre::SceneNode::roll(angle, relativeTo);
        }

    private:
        std::vector<RollCall>& calls;
    };

    class BaselineApp : public BenchApp
    {
    public:
        BaselineApp() : BenchApp(BenchOptions(), StartupSplit(processStart(), BenchClock::now())) {}

        using BenchApp::frameListener;
        using BenchApp::instances;
        using BenchApp::sceneManager;
        using BenchApp::startUp;
    };

    class RollBaselineTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(app.startUp());
            lister = dynamic_cast<BenchLister*>(app.frameListener);
            ASSERT_NE(lister, nullptr);
            for (Ogre::InstancedEntity* cube : app.instances)
            {
                Ogre::SceneNode* node = cube->getParentSceneNode();
                node->detachObject(cube);
                counting.push_back(std::make_unique<CountingNode>(app.sceneManager, calls));
                counting.back()->attachObject(cube);
                originals.push_back(node);
            }
        }

        void TearDown() override
        {
            for (size_t k = 0; k < counting.size(); ++k)
            {
                counting[k]->detachAllObjects();
                originals[k]->attachObject(app.instances[k]);
            }
        }

        // What the deliverable's own loop calls in a frame of this length.
        std::vector<RollCall> deliverableCalls(Ogre::Real seconds)
        {
            calls.clear();
            Ogre::FrameEvent evt{0, seconds};
            lister->frameStarted(evt);
            return calls;
        }

        StagedDirectory stage;
        BaselineApp app;
        BenchLister* lister = nullptr;
        std::vector<RollCall> calls;
        std::vector<std::unique_ptr<CountingNode>> counting;
        std::vector<Ogre::SceneNode*> originals;
    };
}

TEST_F(RollBaselineTest, EachComparedFrameMakesTheDeliverablesCallsTwiceAndTimesBothLoops)
{
    const Ogre::Real frameTimes[] = {0.25f, 0.5f, 0.125f};
    std::vector<std::vector<RollCall>> expected;
    for (Ogre::Real seconds : frameTimes)
        expected.push_back(deliverableCalls(seconds));
    ASSERT_EQ(expected[0].size(), app.instances.size());
    for (size_t k = 0; k < app.instances.size(); ++k)
        ASSERT_EQ(expected[0][k].node, counting[k].get()) << "the loop skipped or reordered cube " << k;

    lister->startRollComparison();
    for (size_t frame = 0; frame < std::size(frameTimes); ++frame)
    {
        SCOPED_TRACE(frame);
        calls.clear();
        Ogre::FrameEvent evt{0, frameTimes[frame]};
        lister->frameStarted(evt);
        ASSERT_EQ(calls.size(), 2 * expected[frame].size());
        const std::vector<RollCall> first(calls.begin(), calls.begin() + std::ptrdiff_t(calls.size() / 2));
        const std::vector<RollCall> second(calls.begin() + std::ptrdiff_t(calls.size() / 2), calls.end());
        EXPECT_TRUE(first == expected[frame]);
        EXPECT_TRUE(second == expected[frame]);
    }
    const RollComparison comparison = lister->finishRollComparison();
    ASSERT_EQ(comparison.rollMs.size(), std::size(frameTimes));
    ASSERT_EQ(comparison.plainMs.size(), std::size(frameTimes));
    for (size_t frame = 0; frame < std::size(frameTimes); ++frame)
    {
        EXPECT_GT(comparison.rollMs[frame], 0) << frame;
        EXPECT_GT(comparison.plainMs[frame], 0) << frame;
    }

    // Finished, the frames are the deliverable's alone again.
    EXPECT_EQ(deliverableCalls(0.25f).size(), app.instances.size());
}
