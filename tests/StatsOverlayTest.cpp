// The statistics captions for given frame statistics, and what missing overlay media leave.
#include "ListenerFixture.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayElement.h>
#include <Overlay/OgreOverlayManager.h>

#include <filesystem>
#include <memory>

namespace
{
    const char* const elementNames[] = {"Core/CurrFps",  "Core/AverageFps", "Core/BestFps",
                                        "Core/WorstFps", "Core/NumTris",    "Core/NumBatches",
                                        "Core/DebugText"};

    // A window that reports exactly the statistics a test gives it.
    class StatisticsWindow : public Ogre::RenderWindow
    {
    public:
        void report(const FrameStats& stats) { mStats = stats; }

        void create(const Ogre::String&, unsigned int, unsigned int, bool,
                    const Ogre::NameValuePairList*) override
        {
        }
        void destroy() override {}
        void resize(unsigned int, unsigned int) override {}
        void reposition(int, int) override {}
        bool isClosed() const override { return false; }
        void copyContentsToMemory(const Ogre::Box&, const Ogre::PixelBox&, FrameBuffer) override {}
        bool requiresTextureFlipping() const override { return false; }
    };

    Ogre::RenderTarget::FrameStats statistics(float last, float best = 62.5f)
    {
        Ogre::RenderTarget::FrameStats stats = {};
        stats.lastFPS = last;
        stats.avgFPS = 59.94006f;
        stats.bestFPS = best;
        stats.worstFPS = 12.25f;
        stats.bestFrameTime = 12;
        stats.worstFrameTime = 81;
        stats.triangleCount = 664512;
        stats.batchCount = 619;
        return stats;
    }

    std::string caption(const char* element)
    {
        return Ogre::OverlayManager::getSingleton().getOverlayElement(element)->getCaption().asUTF8();
    }
}

// The listener refreshes from a window whose statistics the test sets.
class StatsOverlay : public ListenerFixture
{
protected:
    void SetUp() override
    {
        ListenerFixture::SetUp();
        // A render target needs the root, which start-up has just made.
        fakeWindow = std::make_unique<StatisticsWindow>();
    }

    void refreshWith(const Ogre::RenderTarget::FrameStats& stats)
    {
        fakeWindow->report(stats);
        Ogre::RenderWindow* real = listener->window;
        listener->window = fakeWindow.get();
        listener->refreshStats();
        listener->window = real;
    }

    std::unique_ptr<StatisticsWindow> fakeWindow;
};

TEST_F(StatsOverlay, CaptionsShowTheWindowStatisticsAndTheDebugText)
{
    listener->debugText = "Saved: screenshot_1.png";
    refreshWith(statistics(60));

    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 60 - 16.67ms");
    EXPECT_EQ(caption("Core/AverageFps"), "Average FPS: 59.9401");
    EXPECT_EQ(caption("Core/BestFps"), "Best FPS: 62.5 12 ms");
    EXPECT_EQ(caption("Core/WorstFps"), "Worst FPS: 12.25 81 ms");
    EXPECT_EQ(caption("Core/NumTris"), "Triangle Count: 664512");
    EXPECT_EQ(caption("Core/NumBatches"), "Batch Count: 619");
    EXPECT_EQ(caption("Core/DebugText"), "Saved: screenshot_1.png");

    refreshWith(statistics(0));
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 0 - infms");
}

TEST_F(StatsOverlay, HiddenOverlayKeepsRefreshingAndShowsThisFramesValuesWhenShownAgain)
{
    listener->setStatsOverlayVisible(false);
    EXPECT_FALSE(listener->statsOverlay->isVisible());
    EXPECT_TRUE(listener->statsVisible);
    refreshWith(statistics(30));
    refreshWith(statistics(45));

    listener->setStatsOverlayVisible(true);
    EXPECT_TRUE(listener->statsOverlay->isVisible());
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 45 - 22.22ms");
}

TEST_F(StatsOverlay, FrameEndRefreshesAndNeverEndsTheLoop)
{
    EXPECT_TRUE(listener->frameEnded(Ogre::FrameEvent()));
    EXPECT_EQ(caption("Core/CurrFps").rfind("Current FPS: ", 0), 0u);
}

// Overlay media that lack some of the elements: which captions a refresh still updates.
struct MissingMedia
{
    const char* name;
    std::vector<std::string> absent; // every element when the overlay itself is absent
    std::vector<std::string> updated;
};

void PrintTo(const MissingMedia& c, std::ostream* out)
{
    *out << c.name;
}

class MissingOverlayMedia : public ::testing::TestWithParam<MissingMedia>
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fs::create_directory("fixture");
        directory.writeFile("resources.cfg", "[General]\nFileSystem=fixture\n");
        if (GetParam().absent.size() < std::size(elementNames))
            directory.writeFile("fixture/Fixture.overlay", overlayScript());
        ASSERT_TRUE(app.startUp());
        listener = app.listener();
    }

    std::string overlayScript() const
    {
        std::string script = "overlay Core/DebugOverlay\n{\n"
                             "    overlay_element Fixture/Panel Panel\n    {\n";
        for (const char* name : elementNames)
            if (std::find(GetParam().absent.begin(), GetParam().absent.end(), name) ==
                GetParam().absent.end())
                script += "        overlay_element " + std::string(name) +
                          " TextArea\n        {\n            caption before\n        }\n";
        return script + "    }\n}\n";
    }

    StagedDirectory directory;
    LogRecorder log;
    ProbeApplication app{log};
    ProbeListener* listener = nullptr;
};

TEST_P(MissingOverlayMedia, RefreshStopsSilentlyAtTheFirstMissingElement)
{
    listener->debugText = "debug";
    EXPECT_NO_THROW(listener->refreshStats());

    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    for (const char* name : elementNames)
    {
        if (!overlays.hasOverlayElement(name))
            continue;
        SCOPED_TRACE(name);
        const bool updated = std::find(GetParam().updated.begin(), GetParam().updated.end(),
                                       name) != GetParam().updated.end();
        EXPECT_EQ(caption(name) != "before", updated) << caption(name);
    }
}

const MissingMedia noOverlay{"NoOverlay", {std::begin(elementNames), std::end(elementNames)}, {}};

using NoOverlayMedia = MissingOverlayMedia;

TEST_P(NoOverlayMedia, OverlayCommandsDoNothing)
{
    EXPECT_EQ(listener->statsOverlay, nullptr);
    listener->useFakeDevices();
    listener->fakeKeyboard.down = {OIS::KC_F};
    EXPECT_TRUE(listener->frame(0.1f));
    EXPECT_FALSE(listener->statsVisible);
    EXPECT_TRUE(listener->frameEnded(Ogre::FrameEvent()));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MissingOverlayMedia,
    ::testing::Values(
        noOverlay,
        MissingMedia{"NoNumTris",
                     {"Core/NumTris"},
                     {"Core/CurrFps", "Core/AverageFps", "Core/BestFps", "Core/WorstFps"}},
        MissingMedia{"NoNumBatches",
                     {"Core/NumBatches"},
                     {"Core/CurrFps", "Core/AverageFps", "Core/BestFps", "Core/WorstFps",
                      "Core/NumTris"}},
        MissingMedia{"NoBestFps", {"Core/BestFps"}, {}},
        MissingMedia{"NoDebugText",
                     {"Core/DebugText"},
                     {"Core/CurrFps", "Core/AverageFps", "Core/BestFps", "Core/WorstFps",
                      "Core/NumTris", "Core/NumBatches"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Fixture, NoOverlayMedia, ::testing::Values(noOverlay),
                         [](const auto& info) { return std::string(info.param.name); });
