// Start-up order, teardown order and the state that start-up leaves, on a real root and window.
#include "ProbeApplication.h"
#include "StagedDirectory.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <gtest/gtest.h>

namespace
{
    const std::vector<std::string> startUpHooks = {
        "addResourceLocations", "configureRenderSystem", "setupSceneManager", "setupCamera",
        "setupViewport",        "setupResourceListener", "initialiseResources", "buildScene",
        "setupFrameListener"};

    // Log lines that mark the release of the listener, the overlay system and the root.
    const char* const overlaySystemReleased = "Unregistering ResourceManager for type Font";
    const char* const rootReleased = "*-*-* OGRE Shutdown";
}

TEST(ApplicationLifecycle, RunsHooksInOrderThenTearsDownListenerOverlaySystemRoot)
{
    StagedDirectory directory;
    LogRecorder log;
    {
        ProbeApplication app(log);
        app.run();

        std::vector<std::string> expected = startUpHooks;
        expected.push_back("teardownScene");
        EXPECT_EQ(app.calls, expected);
        EXPECT_EQ(app.mipmapsAtInitialise, 5u);
    }
    const int listener = log.find(ProbeListener::destroyedMessage);
    const int overlaySystem = log.find(overlaySystemReleased);
    const int root = log.find(rootReleased);
    ASSERT_GE(listener, 0);
    EXPECT_LT(listener, overlaySystem);
    EXPECT_LT(overlaySystem, root);
}

TEST(ApplicationLifecycle, StartUpOpensTheConfiguredWindowWithCameraAndViewport)
{
    StagedDirectory directory;
    LogRecorder log;
    ProbeApplication app(log);
    ASSERT_TRUE(app.startUp());

    EXPECT_EQ(app.window->getName(), "OGRE Render Window");
    EXPECT_EQ(app.window->getWidth(), 1280u);
    EXPECT_EQ(app.window->getHeight(), 720u);
    EXPECT_EQ(app.sceneManager->getName(), "ExampleSMInstance");
    EXPECT_EQ(app.camera->getName(), "PlayerCam");
    EXPECT_FLOAT_EQ(app.camera->getAspectRatio(), Ogre::Real(1280) / Ogre::Real(720));
    EXPECT_EQ(app.camera->getNearClipDistance(), 5);
    EXPECT_EQ(app.camera->getRealPosition(), Ogre::Vector3(0, 0, 500));
    EXPECT_TRUE(app.camera->getRealDirection().positionEquals(Ogre::Vector3::NEGATIVE_UNIT_Z));

    ASSERT_EQ(app.window->getNumViewports(), 1u);
    Ogre::Viewport* viewport = app.window->getViewport(0);
    EXPECT_EQ(viewport->getCamera(), app.camera);
    EXPECT_EQ(viewport->getActualWidth(), 1280);
    EXPECT_EQ(viewport->getBackgroundColour(), Ogre::ColourValue(0, 0, 0, 1));
    EXPECT_TRUE(app.listener()->statsOverlay->isVisible());
}

// A failure in any hook ends start-up there; the teardown releases exactly what exists.
class FailingHook : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FailingHook, EndsStartUpAndTearsDownWhatExists)
{
    StagedDirectory directory;
    LogRecorder log;
    {
        ProbeApplication app(log);
        app.failIn = GetParam();
        EXPECT_THROW(app.run(), Ogre::Exception);

        ASSERT_FALSE(app.calls.empty());
        EXPECT_EQ(app.calls.back(), GetParam());
        EXPECT_EQ(app.frameListener, nullptr);
        EXPECT_NE(app.root, nullptr);
    }
    EXPECT_EQ(log.find(ProbeListener::destroyedMessage), -1);
    EXPECT_GE(log.find(overlaySystemReleased), 0);
    EXPECT_GT(log.find(rootReleased), log.find(overlaySystemReleased));
}

INSTANTIATE_TEST_SUITE_P(EveryStartUpHook, FailingHook, ::testing::ValuesIn(startUpHooks));

TEST(ApplicationLifecycle, FailingRootConstructionLeavesNothingToRelease)
{
    StagedDirectory directory;
    directory.writeFile("plugins.cfg", "PluginFolder=/nonexistent\nPlugin=RenderSystem_Missing\n");
    LogRecorder log;
    ProbeApplication app(log);
    EXPECT_THROW(app.run(), Ogre::Exception);
    EXPECT_EQ(app.root, nullptr);
    EXPECT_EQ(app.overlaySystem, nullptr);
    EXPECT_TRUE(app.calls.empty());
}
