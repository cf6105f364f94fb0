// The statistics captions for given frame statistics, which of them a refresh sets again, and what
// missing overlay media leave.
#include "ListenerFixture.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayElement.h>
#include <Overlay/OgreOverlayElementFactory.h>
#include <Overlay/OgreOverlayManager.h>
#include <Overlay/OgreTextAreaOverlayElement.h>

#include <filesystem>
#include <map>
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
        // Writes the statistics member inherited from the render target, so code that asks the
        // window for its statistics gets these values unchanged.
        void report(const FrameStats& stats) { mStats = stats; }

        // This and the other empty overrides exist so that the class can be instantiated. No real
        // window is opened.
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

    // Only the last and best rates vary, so two calls that differ in one argument differ in one
    // statistic. The empty braces zero the fields not set here.
    Ogre::RenderTarget::FrameStats statistics(float last, float best = 62.5f)
    {
        Ogre::RenderTarget::FrameStats stats = {};
        stats.lastFPS = last;
        // Has more digits than the caption shows: the test expects 59.9401, which is six
        // significant digits.
        stats.avgFPS = 59.94006f;
        stats.bestFPS = best;
        stats.worstFPS = 12.25f;
        stats.bestFrameTime = 12;
        stats.worstFrameTime = 81;
        stats.triangleCount = 664512;
        stats.batchCount = 619;
        return stats;
    }

    // Reads the text back from the engine's element, so the tests see what would be displayed and
    // not what the listener meant to set.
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

    // Swaps the window only around the refresh. The real pointer is put back so that later work by
    // the listener does not run on the fake, which has no window behind it.
    void refreshWith(const Ogre::RenderTarget::FrameStats& stats)
    {
        fakeWindow->report(stats);
        Ogre::RenderWindow* real = listener->window;
        listener->window = fakeWindow.get();
        listener->refreshStats();
        listener->window = real;
    }

    // A member of the derived class, so it is destroyed before the members of ListenerFixture.
    std::unique_ptr<StatisticsWindow> fakeWindow;
};

TEST_F(StatsOverlay, CaptionsShowTheWindowStatisticsAndTheDebugText)
{
    listener->debugText = "Saved: screenshot_1.png";
    refreshWith(statistics(60));

    // The frame time is derived from the rate: 1000 / 60 gives 16.67 ms. The best and worst times
    // further down are instead taken from the statistics as whole milliseconds.
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 60 - 16.67ms");
    EXPECT_EQ(caption("Core/AverageFps"), "Average FPS: 59.9401");
    EXPECT_EQ(caption("Core/BestFps"), "Best FPS: 62.5 12 ms");
    EXPECT_EQ(caption("Core/WorstFps"), "Worst FPS: 12.25 81 ms");
    EXPECT_EQ(caption("Core/NumTris"), "Triangle Count: 664512");
    EXPECT_EQ(caption("Core/NumBatches"), "Batch Count: 619");
    EXPECT_EQ(caption("Core/DebugText"), "Saved: screenshot_1.png");

    // A rate of zero makes the derived frame time infinite, and the caption is expected to say so
    // as inf.
    refreshWith(statistics(0));
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 0 - infms");
}

TEST_F(StatsOverlay, HiddenOverlayKeepsRefreshingAndShowsThisFramesValuesWhenShownAgain)
{
    listener->setStatsOverlayVisible(false);
    EXPECT_FALSE(listener->statsOverlay->isVisible());
    // Hiding the overlay through this call leaves the listener's own flag as it was, so the two
    // can differ.
    EXPECT_TRUE(listener->statsVisible);
    refreshWith(statistics(30));
    refreshWith(statistics(45));

    // No refresh follows this call, so the caption checked next was set while the overlay was
    // hidden: 1000 / 45 gives 22.22, from the later of the two refreshes.
    listener->setStatsOverlayVisible(true);
    EXPECT_TRUE(listener->statsOverlay->isVisible());
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 45 - 22.22ms");
}

TEST_F(StatsOverlay, FrameEndRefreshesAndNeverEndsTheLoop)
{
    EXPECT_TRUE(listener->frameEnded(Ogre::FrameEvent()));
    // The real window's rate is not predictable, so only the beginning is checked. A search
    // backwards from position 0 can match only at the very start.
    EXPECT_EQ(caption("Core/CurrFps").rfind("Current FPS: ", 0), 0u);
}

// Overlay media that lack some of the elements: which captions a refresh still updates.
struct MissingMedia
{
    const char* name;
    std::vector<std::string> absent; // every element when the overlay itself is absent
    // Elements whose caption must have changed after one refresh. Those in neither list exist but
    // must keep their first caption.
    std::vector<std::string> updated;
};

// GoogleTest picks this up by its name and parameter types and shows the case name in its output.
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
        // The folder is created even when it stays empty, because resources.cfg names it and
        // start-up fails on a location that does not exist.
        fs::create_directory("fixture");
        directory.writeFile("resources.cfg", "[General]\nFileSystem=fixture\n");
        // With all seven names absent no script is written, so the overlay itself is missing, not
        // just its elements.
        if (GetParam().absent.size() < std::size(elementNames))
            directory.writeFile("fixture/Fixture.overlay", overlayScript());
        // A fatal failure here keeps the test body from running, so the body can rely on the
        // listener.
        ASSERT_TRUE(app.startUp());
        listener = app.listener();
    }

    std::string overlayScript() const
    {
        // All text areas sit in one panel and start with the caption "before", which no refresh
        // produces here. A changed caption therefore shows that the refresh reached that element.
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
    // Declared after the directory and the log, so it is built from an existing log and destroyed
    // before both.
    ProbeApplication app{log};
    ProbeListener* listener = nullptr;
};

TEST_P(MissingOverlayMedia, RefreshStopsSilentlyAtTheFirstMissingElement)
{
    // Must differ from "before", or a debug text set by mistake after a missing element would go
    // unnoticed.
    listener->debugText = "debug";
    EXPECT_NO_THROW(listener->refreshStats());

    Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
    for (const char* name : elementNames)
    {
        // Absent elements have no caption to read. Without the overlay every name is skipped, and
        // the test then shows only that the refresh does not throw.
        if (!overlays.hasOverlayElement(name))
            continue;
        SCOPED_TRACE(name);
        const bool updated = std::find(GetParam().updated.begin(), GetParam().updated.end(),
                                       name) != GetParam().updated.end();
        // Fails in both directions: when an expected caption was left alone, and when one past the
        // stopping point was changed.
        EXPECT_EQ(caption(name) != "before", updated) << caption(name);
    }
}

// Lists every element as absent, which is what makes SetUp leave out the script. Both
// instantiations below use it.
const MissingMedia noOverlay{"NoOverlay", {std::begin(elementNames), std::end(elementNames)}, {}};

using NoOverlayMedia = MissingOverlayMedia;

// The alias gives this test a suite name of its own, so it runs only with the missing overlay and
// not with the other cases.
TEST_P(NoOverlayMedia, OverlayCommandsDoNothing)
{
    EXPECT_EQ(listener->statsOverlay, nullptr);
    listener->useFakeDevices();
    // Holding F for one frame must still turn the flag off although there is no overlay to hide,
    // and the frame must not end the loop.
    listener->fakeKeyboard.down = {OIS::KC_F};
    EXPECT_TRUE(listener->frame(0.1f));
    EXPECT_FALSE(listener->statsVisible);
    EXPECT_TRUE(listener->frameEnded(Ogre::FrameEvent()));
}

// The cases show how far a refresh gets. Without Core/BestFps nothing changes, not even the
// current and average rates listed before it, so the four rate elements are needed together. A
// missing triangle, batch or debug element costs only itself and what comes after it.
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

// The alias is a separate suite to GoogleTest, so it needs its own instantiation for its test to
// run.
INSTANTIATE_TEST_SUITE_P(Fixture, NoOverlayMedia, ::testing::Values(noOverlay),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{
    // A text element that counts the captions it is given.
    class CountingTextArea : public Ogre::TextAreaOverlayElement
    {
    public:
        using TextAreaOverlayElement::TextAreaOverlayElement;
        void setCaption(const Ogre::DisplayString& text) override
        {
            // Counts calls, not changes, so setting the same text twice counts twice. The text is
            // still passed on, so the caption can be read back.
            ++captionsSet;
            TextAreaOverlayElement::setCaption(text);
        }
        int captionsSet = 0;
    };

    class CountingFactory : public Ogre::OverlayElementFactory
    {
    public:
        Ogre::OverlayElement* createOverlayElement(const Ogre::String& name) override
        {
            return new CountingTextArea(name);
        }
        // Returns a reference, so the name is kept as a member that lives as long as the factory.
        const Ogre::String& getTypeName() const override { return typeName; }
        const Ogre::String typeName = "CountingTextArea";
    };
}

// The engine lays a text element out again on every caption it is given, so a refresh passes on
// only the captions whose text has changed.
class CaptionUpdates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No overlay media: the seven elements are the counting ones made here.
        std::filesystem::create_directory("fixture");
        directory.writeFile("resources.cfg", "[General]\nFileSystem=fixture\n");
        ASSERT_TRUE(app.startUp());
        Ogre::OverlayManager& overlays = Ogre::OverlayManager::getSingleton();
        // The overlay manager owns its factories.
        CountingFactory* factory = new CountingFactory;
        // Has to come before the elements are created, because the manager finds the factory by
        // its type name. The elements appear only after start-up, so these tests rely on a refresh
        // finding them by name at that moment.
        overlays.addOverlayElementFactory(factory);
        for (const char* name : elementNames)
            overlays.createOverlayElement(factory->typeName, name);
        fakeWindow = std::make_unique<StatisticsWindow>();
    }

    // Captions each element was given by one refresh from the given statistics.
    std::map<std::string, int> refreshWith(const Ogre::RenderTarget::FrameStats& stats)
    {
        // The counters run on over the whole test, so the counts before the refresh are kept and
        // subtracted afterwards.
        std::map<std::string, int> before;
        for (const char* name : elementNames)
            before[name] = counting(name)->captionsSet;
        fakeWindow->report(stats);
        Ogre::RenderWindow* real = app.listener()->window;
        app.listener()->window = fakeWindow.get();
        app.listener()->refreshStats();
        app.listener()->window = real;
        std::map<std::string, int> given;
        // Only elements that were given a caption get an entry, so a refresh that sets nothing
        // returns an empty map.
        for (const char* name : elementNames)
            if (const int count = counting(name)->captionsSet - before[name])
                given[name] = count;
        return given;
    }

    static CountingTextArea* counting(const char* name)
    {
        // The cast is unchecked. It holds for the names in elementNames, because SetUp created
        // each of them through the counting factory.
        return static_cast<CountingTextArea*>(
            Ogre::OverlayManager::getSingleton().getOverlayElement(name));
    }

    StagedDirectory directory;
    LogRecorder log;
    ProbeApplication app{log};
    // Declared after the application, so the window is destroyed before it.
    std::unique_ptr<StatisticsWindow> fakeWindow;
};

TEST_F(CaptionUpdates, OnlyChangedCaptionsAreSetAgain)
{
    using Given = std::map<std::string, int>;
    // New elements start with an empty caption. The debug text has to be non-empty, or the first
    // refresh would have nothing to change there and would not count all seven.
    app.listener()->debugText = "debug";
    Given all;
    for (const char* name : elementNames)
        all[name] = 1;
    EXPECT_EQ(refreshWith(statistics(60)), all);
    EXPECT_EQ(refreshWith(statistics(60)), Given());
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 60 - 16.67ms");

    // Each step starts from the captions the previous one left. Going from 60 to 50 changes one
    // statistic, and 1000 / 50 gives 20.00 ms.
    EXPECT_EQ(refreshWith(statistics(50)), (Given{{"Core/CurrFps", 1}}));
    EXPECT_EQ(caption("Core/CurrFps"), "Current FPS: 50 - 20.00ms");
    EXPECT_EQ(refreshWith(statistics(50, 70)), (Given{{"Core/BestFps", 1}}));

    app.listener()->debugText = "Saved: screenshot_1.png";
    EXPECT_EQ(refreshWith(statistics(50, 70)), (Given{{"Core/DebugText", 1}}));
    EXPECT_EQ(caption("Core/DebugText"), "Saved: screenshot_1.png");

    // A caption changed elsewhere is put back to what the statistics say.
    counting("Core/NumTris")->TextAreaOverlayElement::setCaption("elsewhere");
    // The base class call above went past the counter, so the one count here comes from the
    // refresh. The statistics are the same as before, so the new text must be compared with the
    // element's present caption, not with the text last sent.
    EXPECT_EQ(refreshWith(statistics(50, 70)), (Given{{"Core/NumTris", 1}}));
    EXPECT_EQ(caption("Core/NumTris"), "Triangle Count: 664512");
}
