// Start-up order, teardown order and the state that start-up leaves, on a real root and window;
// the broken displays, plug-in lists and configuration files that start-up refuses.
#include "GlWindowLimit.h"
#include "ListenerFixture.h"
#include "PluginLoading.h"
#include "ProbeApplication.h"
#include "StagedDirectory.h"
#include "X11Events.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlaySystem.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <type_traits>

namespace
{
    // The nine hooks in the order start-up must call them. The tests below compare recorded calls
    // with this list, and FailingHook runs once for each entry, so a hook added to start-up has to
    // be added here at its place.
    const std::vector<std::string> startUpHooks = {
        "addResourceLocations", "configureRenderSystem", "setupSceneManager", "setupCamera",
        "setupViewport",        "setupResourceListener", "initialiseResources", "buildScene",
        "setupFrameListener"};

    // Log lines that mark the release of the listener, the overlay system and the root.
    const char* const overlaySystemReleased = "Unregistering ResourceManager for type Font";
    const char* const rootReleased = "*-*-* OGRE Shutdown";
}

// Runs a whole application life and then reads the order of its end from the log. The inner block
// destroys the application, which writes the release messages; the recorder is declared outside it
// and so outlives it.
TEST(ApplicationLifecycle, RunsHooksInOrderThenTearsDownListenerOverlaySystemRoot)
{
    StagedDirectory directory;
    LogRecorder log;
    {
        ProbeApplication app(log);
        app.run();

        std::vector<std::string> expected = startUpHooks;
        // teardownScene is no start-up hook and is missing from startUpHooks; it is expected once,
        // after all nine.
        expected.push_back("teardownScene");
        EXPECT_EQ(app.calls, expected);
        EXPECT_EQ(app.mipmapsAtInitialise, 5u);
    }
    const int listener = log.find(ProbeListener::destroyedMessage);
    const int overlaySystem = log.find(overlaySystemReleased);
    const int root = log.find(rootReleased);
    // A message that was not logged gives -1, which would pass as earlier than anything. Requiring
    // 0 or more of the first position is enough for all three, because the other two must each be
    // greater than the one before.
    ASSERT_GE(listener, 0);
    EXPECT_LT(listener, overlaySystem);
    EXPECT_LT(overlaySystem, root);
}

namespace
{
    // An application that replaces every hook of the base; each records its call.
    class EveryHookApplication : public ProbeApplication
    {
    public:
        using ProbeApplication::ProbeApplication;

        // Records itself before calling the base, so that 'run' comes ahead of everything the
        // base's run sets off. Recorded afterwards, it would end up last in calls.
        void run() override
        {
            calls.push_back("run");
            ProbeApplication::run();
        }

    protected:
        // As with run, the entry is made first, which puts 'startUp' between 'run' and the nine
        // hooks.
        bool startUp() override
        {
            calls.push_back("startUp");
            return ProbeApplication::startUp();
        }
    };
}

// The twelve are run, startUp, the nine of startUpHooks and teardownScene: 2 + 9 + 1. Comparing
// the whole vector catches a hook that is left out, called twice or called out of turn.
TEST(ApplicationLifecycle, ADerivedApplicationReplacesTheTwelveHooksEachCalledOnceInOrder)
{
    // Checked by the compiler: if the base gained a default for its last pure function, this test
    // would no longer build.
    static_assert(std::is_abstract_v<Ogre::ExampleApplication>, "buildScene is the pure hook");
    StagedDirectory directory;
    LogRecorder log;
    EveryHookApplication app(log);
    app.run();

    std::vector<std::string> expected = {"run", "startUp"};
    expected.insert(expected.end(), startUpHooks.begin(), startUpHooks.end());
    expected.push_back("teardownScene");
    // The application is still alive here, so teardownScene must have been called by the time run
    // returned and not just by the destructor.
    EXPECT_EQ(app.calls, expected);
}

// Calls startUp alone, without run, so the state is looked at before start-up's caller goes on to
// anything else.
TEST(ApplicationLifecycle, StartUpOpensTheConfiguredWindowWithCameraAndViewport)
{
    StagedDirectory directory;
    LogRecorder log;
    ProbeApplication app(log);
    // An assertion, not an expectation: the lines below follow pointers that a failed start-up may
    // leave null.
    ASSERT_TRUE(app.startUp());

    EXPECT_EQ(app.window->getName(), "OGRE Render Window");
    EXPECT_EQ(app.window->getWidth(), 1280u);
    EXPECT_EQ(app.window->getHeight(), 720u);
    EXPECT_EQ(app.sceneManager->getName(), "ExampleSMInstance");
    EXPECT_EQ(app.camera->getName(), "PlayerCam");
    // Exact equality holds if the camera's ratio comes from the same division of the same two Real
    // values, 1280 / 720, about 1.78.
    EXPECT_EQ(app.camera->getAspectRatio(), Ogre::Real(1280) / Ogre::Real(720));
    EXPECT_EQ(app.camera->getNearClipDistance(), 5);
    EXPECT_EQ(app.camera->getRealPosition(), Ogre::Vector3(0, 0, 500));
    // From (0, 0, 500) this direction looks at the origin. The comparison has a tolerance, because
    // the direction is derived from the camera's orientation and may carry rounding errors.
    EXPECT_TRUE(app.camera->getRealDirection().positionEquals(Ogre::Vector3::NEGATIVE_UNIT_Z));

    // Guards getViewport(0) below, which needs at least one viewport.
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

// failIn names the hook that is to throw, and the exception must come out of run. The state of the
// application is checked inside the block, the messages of its teardown after it.
TEST_P(FailingHook, EndsStartUpAndTearsDownWhatExists)
{
    StagedDirectory directory;
    LogRecorder log;
    {
        ProbeApplication app(log);
        app.failIn = GetParam();
        EXPECT_THROW(app.run(), Ogre::Exception);

        // back() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(app.calls.empty());
        // The failing hook is the last call recorded: no later hook ran, and teardownScene was not
        // called for a scene that start-up never completed.
        EXPECT_EQ(app.calls.back(), GetParam());
        // Holds for all nine parameters, since setupFrameListener is the last hook and even its
        // own failure leaves no listener behind.
        EXPECT_EQ(app.frameListener, nullptr);
        EXPECT_NE(app.root, nullptr);
    }
    // Here -1 is the wanted answer: no listener existed, so none may report its destruction. The
    // overlay system and the root, in contrast, must both be released, in that order, whichever
    // hook failed.
    EXPECT_EQ(log.find(ProbeListener::destroyedMessage), -1);
    EXPECT_GE(log.find(overlaySystemReleased), 0);
    EXPECT_GT(log.find(rootReleased), log.find(overlaySystemReleased));
}

// Makes nine tests, one for each name in startUpHooks.
INSTANTIATE_TEST_SUITE_P(EveryStartUpHook, FailingHook, ::testing::ValuesIn(startUpHooks));

// Goes one step further back than FailingHook: the plug-in list names a library that is not there,
// so the failure comes before the root is handed to the application.
TEST(ApplicationLifecycle, FailingRootConstructionLeavesNothingToRelease)
{
    StagedDirectory directory;
    // Replaces the staged list with one whose folder and plug-in do not exist.
    directory.writeFile("plugins.cfg", "PluginFolder=/nonexistent\nPlugin=RenderSystem_Missing\n");
    LogRecorder log;
    ProbeApplication app(log);
    EXPECT_THROW(app.run(), Ogre::Exception);
    EXPECT_EQ(app.root, nullptr);
    EXPECT_EQ(app.overlaySystem, nullptr);
    // The root is built before the first hook, so no hook may have been recorded.
    EXPECT_TRUE(app.calls.empty());
}

namespace
{
    // The scene manager's render-queue listeners, which the engine keeps to itself.
    struct RenderQueueListeners : Ogre::SceneManager
    {
        // Tells whether listener is registered with manager at this moment.
        static bool contain(Ogre::SceneManager* manager, Ogre::RenderQueueListener* listener)
        {
            // The member is protected in SceneManager. Named through this derived class it is
            // accessible, and the resulting pointer to member belongs to SceneManager itself, so
            // it can be applied to any scene manager without a cast. Naming it through
            // SceneManager would not compile.
            const RenderQueueListenerList& listeners =
                manager->*&RenderQueueListeners::mRenderQueueListeners;
            return std::find(listeners.begin(), listeners.end(), listener) != listeners.end();
        }
    };

    // Looks at the scene manager's listeners at the moments the teardown logs.
    class OverlayRegistrationWatch : public Ogre::LogListener
    {
    public:
        // Keeps plain pointers and owns neither object. Both come from a started application, and
        // the scene manager must still exist when the two messages watched for are logged.
        OverlayRegistrationWatch(Ogre::SceneManager* manager, Ogre::OverlaySystem* overlaySystem)
            : manager(manager), overlaySystem(overlaySystem)
        {
        }

        // The log calls this while the message is being written, so the listener list is seen as
        // it stands at that step of the teardown, which could not be looked at from outside the
        // destructor.
        void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                           const Ogre::String&, bool&) override
        {
            if (message.find(ProbeListener::destroyedMessage) != std::string::npos)
                whenListenerDestroyed = RenderQueueListeners::contain(manager, overlaySystem);
            // Only the first such message counts, and a later one neither replaces the answer nor
            // touches the scene manager again.
            if (message.find(overlaySystemReleased) != std::string::npos && !whenOverlayReleased)
                whenOverlayReleased = RenderQueueListeners::contain(manager, overlaySystem);
        }

        // Both answers stay empty until their message arrives, which keeps 'never logged' apart
        // from 'logged while not registered'.
        std::optional<bool> whenListenerDestroyed;
        std::optional<bool> whenOverlayReleased;

    private:
        Ogre::SceneManager* manager;
        Ogre::OverlaySystem* overlaySystem;
    };
}

// Deleted while the scene manager still held it, the overlay system would be called by the next
// render of that scene manager.
TEST(ApplicationLifecycle, TeardownTakesTheOverlaySystemFromTheSceneManagerBeforeDeletingIt)
{
    StagedDirectory directory;
    LogRecorder log;
    // Declared outside the block because the application logs while it is destroyed, and the watch
    // must still be there to hear it. It is optional because its pointers exist only after
    // start-up.
    std::optional<OverlayRegistrationWatch> watch;
    {
        ProbeApplication app(log);
        ASSERT_TRUE(app.startUp());
        watch.emplace(app.sceneManager, app.overlaySystem);
        // The log keeps this address, so the watch must stay where emplace built it.
        Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&*watch);
    }
    ASSERT_TRUE(watch->whenListenerDestroyed.has_value());
    // Still registered when the frame listener goes, but no longer when the overlay system is
    // released: the two answers together place the removal between the two messages.
    EXPECT_TRUE(*watch->whenListenerDestroyed);
    ASSERT_TRUE(watch->whenOverlayReleased.has_value());
    EXPECT_FALSE(*watch->whenOverlayReleased);
}

using ApplicationWindow = ListenerFixture;

TEST_F(ApplicationWindow, CameraTakesTheViewportsAspectRatioOnEveryResize)
{
    // The X window's id, which lets the test resize the window from outside the engine, as a
    // window manager would.
    unsigned long id = 0;
    app.window->getCustomAttribute("WINDOW", &id);
    Ogre::Viewport* viewport = app.window->getViewport(0);
    // One wide and one tall size, with ratios of 2 and about 0.67, so a ratio kept from start-up
    // or from the first resize fails.
    for (const auto& [width, height] : {std::pair{1000u, 500u}, std::pair{600u, 900u}})
    {
        // The resize takes effect some frames later. The loop below renders until the width has
        // changed but gives up after 50 frames; the size assertions after it then report the
        // failure instead of the test hanging.
        X11Events::resize(id, width, height);
        // The window learns its new size from the event pump at the start of each frame.
        for (int frame = 0; frame < 50 && app.window->getWidth() != width; ++frame)
            ASSERT_TRUE(listener->frame(0.01f));
        ASSERT_EQ(viewport->getActualWidth(), int(width));
        ASSERT_EQ(viewport->getActualHeight(), int(height));
        EXPECT_EQ(app.camera->getAspectRatio(), Ogre::Real(width) / Ogre::Real(height));
    }
}

namespace
{
    // No value removes the variable, which is different from setting it to an empty text. The last
    // argument of setenv makes it replace an existing value.
    void setEnvironment(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    // Changes one environment variable for the life of the object.
    class EnvironmentChange
    {
    public:
        // Takes the old value before setting the new one. It is copied into a string, because the
        // pointer from getenv may not survive a change of the environment.
        EnvironmentChange(const char* name, const std::optional<std::string>& value) : name(name)
        {
            if (const char* current = std::getenv(name))
                previous = current;
            setEnvironment(name, value);
        }
        // Restores the old value, or removes the variable if there was none, also when a test
        // leaves its block early.
        ~EnvironmentChange() { setEnvironment(name, previous); }

    private:
        // The text is not copied, so it must outlive the object; the callers pass string literals.
        const char* name;
        std::optional<std::string> previous;
    };

    // Rethrows the stored exception to get at its type. The pointer must not be null, which both
    // callers check first, and an exception that is not the engine's passes on to the caller.
    std::string describe(const std::exception_ptr& failure)
    {
        try
        {
            std::rethrow_exception(failure);
        }
        catch (const Ogre::Exception& e)
        {
            return e.getFullDescription();
        }
    }

    // What start-up left behind when it failed: the exception, whose text is read only once the
    // application, its root and every plug-in are gone, as a report after teardown reads it.
    struct FailedStartUp
    {
        // Empty if start-up did not fail; the tests tell a missing failure by that.
        std::string description;
        std::vector<std::string> calls;
        bool windowCreated = false;
    };

    // Runs an application that is expected to fail and gathers what can be known of it. The calls
    // and the window are copied inside the block, before the application is destroyed; the
    // description is made after it.
    FailedStartUp failStartUp()
    {
        FailedStartUp result;
        LogRecorder log;
        std::exception_ptr failure;
        {
            ProbeApplication app(log);
            try
            {
                app.run();
            }
            catch (const Ogre::Exception&)
            {
                // Keeps the exception object alive beyond the handler and beyond the application.
                // Reading its text here would hide a message that points into an unloaded plug-in.
                failure = std::current_exception();
            }
            // Reached with or without an exception, so a start-up that wrongly succeeds still
            // reports its calls and its window.
            result.calls = app.calls;
            result.windowCreated = app.window != nullptr;
        }
        if (failure)
            result.description = describe(failure);
        return result;
    }

    // Text with the line starting with `key=` replaced by `key=value`, or that line added.
    std::string withSetting(const std::string& text, const std::string& key,
                            const std::string& value)
    {
        std::istringstream in(text);
        std::string result, line;
        bool replaced = false;
        while (std::getline(in, line))
        {
            // The search is limited to position 0, and the '=' belongs to it: the key 'Plugin'
            // matches 'Plugin=RenderSystem_GL' but neither 'PluginFolder=/x' nor a key in
            // mid-line. Each matching line is replaced, not just the first.
            if (line.rfind(key + "=", 0) == 0)
            {
                line = key + "=" + value;
                replaced = true;
            }
            result += line + "\n";
        }
        // A new key goes to the end of the text and so into the last section of the file.
        // UnknownOption relies on this for its 'Colour Depth' to land among the render system's
        // options.
        return replaced ? result : result + key + "=" + value + "\n";
    }

    void setSaved(const StagedDirectory& directory, const std::string& key,
                  const std::string& value)
    {
        directory.writeFile("ogre.cfg", withSetting(directory.readFile("ogre.cfg"), key, value));
    }

    std::function<void(const StagedDirectory&)> saved(const std::string& key,
                                                      const std::string& value)
    {
        // Captures key and value by copy. The function is stored in a table and called long after
        // the arguments are gone.
        return [=](const StagedDirectory& directory) { setSaved(directory, key, value); };
    }

    // The start of an executable, with bytes no text file has.
    const std::string binaryGarbage("\x7f" "ELF\2\1\1\0\0\xff\xfe=\n[\x01", 15);
    const char* const configuring = "configureRenderSystem";

    // A file where the engine expects one, or something else in its place.
    void replaceFile(const StagedDirectory& directory, const std::string& name,
                     const std::function<void(const std::string&)>& make)
    {
        // The old entry has to go first: neither a directory nor a pipe can be made under a name
        // that is taken.
        directory.removeFile(name);
        make(directory.path() + "/" + name);
    }

    void makeDirectory(const std::string& path) { std::filesystem::create_directory(path); }
    // The assertion returns from this function alone, but the recorded failure still fails the
    // test that called it.
    void makePipe(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }

    // plugins.cfg that lists one library, from its own folder.
    void onlyPlugin(const StagedDirectory& directory, const std::filesystem::path& library)
    {
        // Splits the path, so that '/lib/libz.so.1' becomes the folder '/lib' and the plug-in
        // 'libz.so.1'. The staged list is replaced as a whole, which leaves no render system in it
        // to load first.
        directory.writeFile("plugins.cfg", "PluginFolder=" + library.parent_path().string() +
                                               "\nPlugin=" + library.filename().string() + "\n");
    }

    // A resource location of the test's own, holding what make leaves at name.
    std::function<void(const StagedDirectory&)> locationHolding(
        const std::string& name, const std::function<void(const std::string&)>& make)
    {
        // Adds the folder 'extra' as the last line of resources.cfg, in whatever section ends that
        // file, then puts the odd entry into it. The folder must exist before make is called.
        return [=](const StagedDirectory& directory) {
            std::filesystem::create_directory(directory.path() + "/extra");
            directory.writeFile("resources.cfg",
                                directory.readFile("resources.cfg") + "FileSystem=extra\n");
            make(directory.path() + "/extra/" + name);
        };
    }

    std::function<void(const std::string&)> linkTo(const std::string& target)
    {
        // A link can be made to a target that does not exist, which MeshLinksToNothing needs. A
        // relative target is looked up from the link's own folder, so 'Nowhere.mesh' means
        // extra/Nowhere.mesh.
        return [=](const std::string& path) { std::filesystem::create_symlink(target, path); };
    }

    // One broken installation: prepare spoils a fresh staged directory, and hook and message say
    // where start-up must stop and with what words.
    struct StartUpRefusal
    {
        // Becomes part of the test's name, so it must be unique in the table and consist of
        // letters and digits.
        const char* name;
        std::function<void(const StagedDirectory&)> prepare;
        // The hook that refused; empty if the root was never created.
        const char* hook;
        // Parts that must each occur somewhere in the description; their order is not checked.
        std::vector<std::string> message;
    };

    // Lets the test framework show a parameter by its name instead of dumping its bytes. It is
    // found through the type's namespace and so has to stay in the same one.
    void PrintTo(const StartUpRefusal& refusal, std::ostream* out) { *out << refusal.name; }

    // Without a render system and without ogre.cfg, the engine would open its dialog with nothing
    // to choose from.
    void onlyPluginList(const StagedDirectory& directory, const std::string& content)
    {
        directory.removeFile("ogre.cfg");
        directory.writeFile("plugins.cfg", content);
    }

    std::string withoutRenderSystem(const StagedDirectory& directory)
    {
        // Turns each Plugin line into the image codec and keeps the folder line, so the list loads
        // without error but offers nothing to draw with.
        return withSetting(directory.readFile("plugins.cfg"), "Plugin", "Codec_STBI");
    }

    // The rows follow start-up: first the files read before the root is handed over, with an empty
    // hook, then the resource locations, then the saved configuration. A new row needs nothing but
    // its entry here, since RefusedStartUp runs once for each.
    const std::vector<StartUpRefusal> startUpRefusals = {
        {"PluginListMissing",
         [](const StagedDirectory& d) {
             d.removeFile("plugins.cfg");
             d.removeFile("ogre.cfg");
         },
         "", {"plugins.cfg not found", "Plugin=RenderSystem_GL"}},
        {"PluginListEmpty", [](const StagedDirectory& d) { onlyPluginList(d, ""); }, "",
         {"plugins.cfg loads no render system", "no plug-in folder set"}},
        {"PluginListGarbage",
         [](const StagedDirectory& d) { onlyPluginList(d, binaryGarbage); },
         "", {"plugins.cfg loads no render system"}},
        {"PluginListWithoutRenderSystem",
         [](const StagedDirectory& d) { onlyPluginList(d, withoutRenderSystem(d)); }, "",
         {"plugins.cfg loads no render system", "plug-in folder '/"}},
        {"PluginListIsADirectory",
         [](const StagedDirectory& d) { replaceFile(d, "plugins.cfg", makeDirectory); }, "",
         {"plugins.cfg is a directory"}},
        {"PluginListIsAPipe",
         [](const StagedDirectory& d) { replaceFile(d, "plugins.cfg", makePipe); }, "",
         {"plugins.cfg is not a regular file"}},
        {"PluginListNamesALibraryThatIsNoPlugin",
         [](const StagedDirectory& d) { onlyPlugin(d, KESTRIN_NOT_A_PLUGIN); }, "",
         {"plugins.cfg", "libz.so.1 is not an engine plug-in: it has no dllStartPlugin"}},
        {"PluginLibraryWithoutStopFunction",
         [](const StagedDirectory& d) { onlyPlugin(d, KESTRIN_STOPLESS_PLUGIN); }, "",
         {"plugins.cfg", "StoplessPlugin.so is not an engine plug-in: it has no dllStopPlugin"}},
        {"PluginStartThrows",
         [](const StagedDirectory& d) { onlyPlugin(d, KESTRIN_START_FAILING_PLUGIN); }, "",
         {"plugins.cfg", "StartFailingPlugin.so", "refuses to start"}},
        {"LogIsAPipe", [](const StagedDirectory& d) { replaceFile(d, "Ogre.log", makePipe); }, "",
         {"Ogre.log is not a regular file (a FIFO); the engine writes its log there"}},
        {"LogIsADirectory",
         [](const StagedDirectory& d) { replaceFile(d, "Ogre.log", makeDirectory); }, "",
         {"Ogre.log is a directory"}},
        {"ResourceListIsADirectory",
         [](const StagedDirectory& d) { replaceFile(d, "resources.cfg", makeDirectory); },
         "addResourceLocations", {"resources.cfg is a directory"}},
        {"MaterialScriptIsAPipe", locationHolding("Extra.material", makePipe),
         "addResourceLocations",
         {"extra/Extra.material is not a regular file (a FIFO)", "location 'extra'"}},
        {"MaterialScriptLinksToEndlessDevice",
         locationHolding("Extra.material", linkTo("/dev/urandom")), "addResourceLocations",
         {"extra/Extra.material is not a regular file (a link to a character device)"}},
        {"MeshLinksToNothing", locationHolding("Lost.mesh", linkTo("Nowhere.mesh")),
         "addResourceLocations", {"extra/Lost.mesh is a link to nothing"}},
        {"ZipLocationIsAPipe",
         [](const StagedDirectory& d) {
             makePipe(d.path() + "/media.zip");
             d.writeFile("resources.cfg", d.readFile("resources.cfg") + "Zip=media.zip\n");
         },
         "addResourceLocations",
         {"media.zip is not a regular file (a FIFO)", "Zip archive", "group 'General'",
          "resources.cfg"}},
        {"SavedConfigurationIsADirectory",
         [](const StagedDirectory& d) { replaceFile(d, "ogre.cfg", makeDirectory); },
         configuring, {"ogre.cfg is a directory"}},
        {"UnknownOption", saved("Colour Depth", "32"), configuring,
         {"ogre.cfg", "[OpenGL Rendering Subsystem]", "'Colour Depth'", "does not know",
          "Video Mode"}},
        {"HugeVideoMode", saved("Video Mode", "99999 x 99999"),
         configuring, {"ogre.cfg", "Video Mode='99999 x 99999'", "this driver draws windows of 1 to"}},
        {"NegativeVideoMode", saved("Video Mode", "-1280 x -720"),
         configuring, {"ogre.cfg", "Video Mode='-1280 x -720'", "WIDTH x HEIGHT"}},
        {"EmptyVideoMode", saved("Video Mode", "0 x 0"),
         configuring, {"ogre.cfg", "Video Mode='0 x 0'", "this driver draws windows of 1 to"}},
        {"WordsForVideoMode", saved("Video Mode", "large"),
         configuring, {"ogre.cfg", "Video Mode='large'", "WIDTH x HEIGHT"}},
        {"VideoModeCutOff", saved("Video Mode", "1280 x"),
         configuring, {"ogre.cfg", "Video Mode='1280 x'", "WIDTH x HEIGHT"}},
        {"VideoModeWithoutBlanks", saved("Video Mode", "1280x720"),
         configuring, {"ogre.cfg", "Video Mode='1280x720'", "WIDTH x HEIGHT"}},
        // What the render system reads from these is not the size written: 1280 x 0 (its window
        // is 8224 high), 1280 x 7, 1280 x 0, 0 x 0, and 1280 x 720 with the 7 taken for the word.
        {"VideoModeHeightGluedToWord", saved("Video Mode", "1280 x720"),
         configuring, {"ogre.cfg", "Video Mode='1280 x720'", "WIDTH x HEIGHT"}},
        {"VideoModeWithExponent", saved("Video Mode", "1280 x 7e2"),
         configuring, {"ogre.cfg", "Video Mode='1280 x 7e2'", "WIDTH x HEIGHT"}},
        {"VideoModeOfFractions", saved("Video Mode", "1280.5 x 720.5"),
         configuring, {"ogre.cfg", "Video Mode='1280.5 x 720.5'", "WIDTH x HEIGHT"}},
        {"VideoModeInHexadecimal", saved("Video Mode", "0x500 x 0x2d0"),
         configuring, {"ogre.cfg", "Video Mode='0x500 x 0x2d0'", "WIDTH x HEIGHT"}},
        {"VideoModeOfThreeNumbers", saved("Video Mode", "1280 7 720"),
         configuring, {"ogre.cfg", "Video Mode='1280 7 720'", "WIDTH x HEIGHT"}},
    };

    class RefusedStartUp : public ::testing::TestWithParam<StartUpRefusal>
    {
    };
}

// Spoils the directory, lets start-up fail and compares what is left with the row. The description
// is read after teardown, so it also has to survive the unloading of the plug-ins.
TEST_P(RefusedStartUp, EndsBeforeAnyWindowNamingTheCause)
{
    StagedDirectory directory;
    GetParam().prepare(directory);
    const FailedStartUp failed = failStartUp();

    // Stops here if nothing was thrown, as the checks below would then only report missing words.
    ASSERT_FALSE(failed.description.empty()) << "start-up did not fail";
    for (const std::string& part : GetParam().message)
        EXPECT_NE(failed.description.find(part), std::string::npos)
            << "no '" << part << "' in: " << failed.description;
    EXPECT_FALSE(failed.windowCreated);
    // Tests the first character: an empty hook means that not one hook may have been called, and a
    // name means that the last call was that hook.
    if (*GetParam().hook)
    {
        ASSERT_FALSE(failed.calls.empty());
        EXPECT_EQ(failed.calls.back(), GetParam().hook);
    }
    else
        EXPECT_TRUE(failed.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(BrokenFiles, RefusedStartUp, ::testing::ValuesIn(startUpRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Without an X server the render system's plug-in would fail while the root is built; the
// display is looked for before the root, so nothing of the engine exists.
class MissingDisplay : public ::testing::TestWithParam<std::optional<std::string>>
{
};

// The parameter is the value of DISPLAY, or none to remove it. The inner block puts the old value
// back before the checks, so a failing check cannot pass the changed display on to later tests.
TEST_P(MissingDisplay, EndsBeforeTheRootNamingTheDisplayAndAWayToRun)
{
    StagedDirectory directory;
    std::optional<FailedStartUp> failed;
    {
        EnvironmentChange display("DISPLAY", GetParam());
        failed = failStartUp();
    }
    // With ':65000' the words expected are \"cannot open X display ':65000'\"; without a value
    // they say that DISPLAY is not set.
    const std::string named = GetParam() ? "cannot open X display '" + *GetParam() + "'"
                                         : "cannot open X display: DISPLAY is not set";
    EXPECT_NE(failed->description.find(named), std::string::npos) << failed->description;
    EXPECT_NE(failed->description.find("Xvfb"), std::string::npos) << failed->description;
    EXPECT_TRUE(failed->calls.empty());
    // The root's constructor would open the log, so a missing file shows that start-up ended
    // before it.
    EXPECT_FALSE(directory.hasFile("Ogre.log"));
}

// The empty parameter is the case of no variable at all, and ':65000' a well-formed name that no
// server is expected to answer.
INSTANTIATE_TEST_SUITE_P(Displays, MissingDisplay,
                         ::testing::Values(std::nullopt, std::optional<std::string>(":65000")),
                         [](const auto& info) {
                             return std::string(info.param ? "NoServerThere" : "Unset");
                         });

// A plug-in that throws while it starts is unloaded with the root; the exception that reaches the
// caller must not point into it.
TEST(PluginLoading, FailureOfAPluginIsDescribedAfterItIsUnloaded)
{
    // Calls createRootWithPlugins directly, because the application looks for the display first
    // and would never reach the plug-in that has to fail here.
    StagedDirectory directory;
    std::exception_ptr failure;
    {
        EnvironmentChange display("DISPLAY", std::nullopt);
        try
        {
            // The call is expected to throw, and then delete is not reached. Should it return, the
            // root is destroyed at once and the assertion below reports the missing failure.
            delete Kestrin::createRootWithPlugins("plugins.cfg", "ogre.cfg", "Ogre.log");
        }
        catch (const Ogre::Exception&)
        {
            failure = std::current_exception();
        }
    }
    ASSERT_TRUE(failure);
    // The unwinding has already destroyed the half-equipped root and with it unloaded the plug-in,
    // which is the state the description below must be readable in.
    EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
    const std::string description = describe(failure);
    EXPECT_NE(description.find("plugins.cfg"), std::string::npos) << description;
    // The render system's own words.
    EXPECT_NE(description.find("X display"), std::string::npos) << description;
}

// Forms of a windowed video mode that the engine reads as a size, up to the largest accepted.
struct AcceptedVideoMode
{
    const char* name;
    const char* mode;
    // The size the window must have, which is not always what the text looks like at first sight.
    unsigned int width, height;
};

class SavedVideoMode : public ::testing::TestWithParam<AcceptedVideoMode>
{
};

// Goes all the way to an open window, so it covers both the check's acceptance of the text and the
// render system's own reading of it. If the two disagreed, the size would differ.
TEST_P(SavedVideoMode, OpensAWindowOfThatSize)
{
    StagedDirectory directory;
    setSaved(directory, "Video Mode", GetParam().mode);
    LogRecorder log;
    ProbeApplication app(log);
    ASSERT_TRUE(app.startUp());
    EXPECT_EQ(app.window->getWidth(), GetParam().width);
    EXPECT_EQ(app.window->getHeight(), GetParam().height);
}

// Each row asks for 1024 x 600, which differs from the staged 1280 x 720: a form that was ignored
// would show the staged size.
INSTANTIATE_TEST_SUITE_P(Forms, SavedVideoMode,
                         ::testing::Values(
                             AcceptedVideoMode{"Plain", "1024 x 600", 1024, 600},
                             AcceptedVideoMode{"ExtraBlanks", "  1024  x  600  ", 1024, 600},
                             AcceptedVideoMode{"WithColourDepth", "1024 x 600 @ 32-bit colour", 1024,
                                               600},
                             // The render system reads a number, a word and a number, and stops.
                             AcceptedVideoMode{"ColourDepthGlued", "1024 x 600@32", 1024, 600},
                             AcceptedVideoMode{"ColourDepthGluedBefore", "1024 x 600@ 32", 1024, 600},
                             AcceptedVideoMode{"ColourDepthGluedAfter", "1024 x 600 @32", 1024, 600},
                             AcceptedVideoMode{"AnythingAfterABlank", "1024 x 600 at 60 Hz", 1024, 600},
                             AcceptedVideoMode{"Tabs", "1024\tx\t600", 1024, 600},
                             AcceptedVideoMode{"CapitalX", "1024 X 600", 1024, 600},
                             AcceptedVideoMode{"AnotherWord", "1024 by 600", 1024, 600},
                             AcceptedVideoMode{"WordGluedToWidth", "1024x 600", 1024, 600},
                             AcceptedVideoMode{"PlusSigns", "+1024 x +600", 1024, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest window side is this driver's own: the largest opens, one pixel more is refused.
TEST(SavedVideoModeLimit, IsTheDriversLargestViewport)
{
    // A window without a side lies beyond every limit, so this asks the driver for its own.
    const std::optional<GlWindowLimit> driverLimit = glWindowLimitBelow(0, 0);
    // Must hold before the optional is dereferenced on the next line.
    ASSERT_TRUE(driverLimit);
    const GlWindowLimit limit = *driverLimit;
    ASSERT_GT(limit.width, 0u);
    ASSERT_GT(limit.height, 0u);
    // The other side is 1, so the window reaches the limit in one direction without taking up a
    // huge area.
    const std::string widest = std::to_string(limit.width) + " x 1";
    {
        // The block ends this application and its directory before the loop below stages the next
        // ones.
        StagedDirectory directory;
        setSaved(directory, "Video Mode", widest);
        LogRecorder log;
        ProbeApplication app(log);
        ASSERT_TRUE(app.startUp()) << widest;
        EXPECT_EQ(app.window->getWidth(), limit.width);
    }
    // With a limit of 16384 x 16384 the two modes are '16385 x 1' and '1 x 16385', so that each
    // side is tested against its own limit while the other one is harmless.
    for (const std::string& beyond : {std::to_string(limit.width + 1) + " x 1",
                                     "1 x " + std::to_string(limit.height + 1)})
    {
        StagedDirectory directory;
        setSaved(directory, "Video Mode", beyond);
        const FailedStartUp failed = failStartUp();
        EXPECT_NE(failed.description.find("Video Mode='" + beyond + "'"), std::string::npos)
            << failed.description;
        // The message states both limits whichever side is too long, so the width's limit is
        // expected for the second mode as well.
        EXPECT_NE(failed.description.find(std::to_string(limit.width) + " pixels wide"),
                  std::string::npos)
            << failed.description;
        EXPECT_FALSE(failed.windowCreated);
    }
}

// A display that cannot be opened is no reason to refuse a window size: the protocol's limit alone
// stands, and creating the window names the display.
TEST(SavedVideoModeLimit, WithoutADisplayIsTheProtocolsAlone)
{
    // Copied before the first setenv, which may invalidate the pointer that getenv returned.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":65000", 1);
    // All four answers are collected while the wrong display is set and judged after it has been
    // put back, so an assertion that ends the test cannot leave the variable changed.
    const std::optional<GlWindowLimit> usual = glWindowLimitBelow(1280, 720);
    const std::optional<GlWindowLimit> widest = glWindowLimitBelow(65535, 1);
    const std::optional<GlWindowLimit> beyond = glWindowLimitBelow(65536, 1);
    const std::optional<GlWindowLimit> sideless = glWindowLimitBelow(0, 720);
    setenv("DISPLAY", display.c_str(), 1);
    // The text after the check is evaluated only if the check fails, which is when usual holds a
    // value to print.
    EXPECT_FALSE(usual) << "1280 x 720 refused as beyond " << usual->width << " x " << usual->height;
    EXPECT_FALSE(widest);
    ASSERT_TRUE(beyond);
    // X11 sends a window's sides as 16-bit numbers, so 65535, which is 2^16 - 1, is the last that
    // fits and 65536 the first that does not.
    EXPECT_EQ(beyond->width, 65535u);
    // A side of 0 is refused even without a driver to ask.
    EXPECT_TRUE(sideless);
}

// Values saved on another machine that this render system does not list: the render system takes
// the nearest it has, so start-up runs and says which line of which file it did not take as it is.
struct ForeignValue
{
    const char* name;
    // Written to ogre.cfg in this order. The last one is the value that must be warned about;
    // those before it only set the scene.
    std::vector<std::pair<std::string, std::string>> settings;
};

class SavedOnAnotherMachine : public ::testing::TestWithParam<ForeignValue>
{
};

// A foreign value must not stop start-up, but it has to be named both in the log and on the error
// stream.
TEST_P(SavedOnAnotherMachine, StartsAndWarnsNamingFileOptionAndValue)
{
    StagedDirectory directory;
    for (const auto& [key, value] : GetParam().settings)
        setSaved(directory, key, value);
    LogRecorder log;
    ProbeApplication app(log);
    testing::internal::CaptureStderr();
    const bool started = app.startUp();
    // The capture is ended before the first assertion. Were the order reversed, a failed start-up
    // would leave the error stream captured.
    const std::string error = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    // For the full-screen rows this picks the video mode and not 'Full Screen', whose 'Yes' is
    // offered and draws no warning.
    const auto& [key, value] = GetParam().settings.back();
    const std::string warning = "ogre.cfg [OpenGL Rendering Subsystem] sets " + key + "='" + value + "'";
    EXPECT_GE(log.find(warning), 0) << "Ogre.log does not name " << warning;
    EXPECT_NE(error.find(warning), std::string::npos) << error;
}

// The last two rows switch to full screen first, because a windowed mode is held against the
// window limit instead of the list. So '99999 x 99999' ends in a mere warning here, while the
// windowed HugeVideoMode is refused.
INSTANTIATE_TEST_SUITE_P(
    Values, SavedOnAnotherMachine,
    ::testing::Values(ForeignValue{"Fsaa16", {{"FSAA", "16"}}},
                      ForeignValue{"Fsaa8", {{"FSAA", "8"}}},
                      ForeignValue{"DisplayFrequency", {{"Display Frequency", "144 Hz"}}},
                      ForeignValue{"FullScreenMaybe", {{"Full Screen", "Maybe"}}},
                      ForeignValue{"FullScreenModeOfAnotherDisplay",
                                   {{"Full Screen", "Yes"}, {"Video Mode", "2560 x 1440"}}},
                      ForeignValue{"FullScreenModeNoDisplayHas",
                                   {{"Full Screen", "Yes"}, {"Video Mode", "99999 x 99999"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine saves every option of the render system, as its dialog does; start-up takes that
// file back, windowed and full screen.
class EngineSavedConfiguration : public ::testing::TestWithParam<bool>
{
};

// Two starts share one directory: the first has the engine write ogre.cfg, the second has to
// accept what was written, including the values of options that the staged file may not mention.
TEST_P(EngineSavedConfiguration, IsTakenBack)
{
    StagedDirectory directory;
    const bool fullScreen = GetParam();
    if (fullScreen)
    {
        // Without these lines the staged file is used as it is, which gives the windowed case.
        setSaved(directory, "Full Screen", "Yes");
        setSaved(directory, "Video Mode", "1920 x 1080");
    }
    LogRecorder firstLog, secondLog;
    {
        // The block ends the first application before the second is made, since the engine allows
        // one root at a time.
        ProbeApplication first(firstLog);
        ASSERT_TRUE(first.startUp());
        first.root->saveConfig();
    }
    // The test never sets this option, so finding it shows that the file holds more than the lines
    // written above.
    ASSERT_NE(directory.readFile("ogre.cfg").find("Display Frequency="), std::string::npos);
    ProbeApplication second(secondLog);
    ASSERT_TRUE(second.startUp());
    // Checks that the saved choice took effect, and not only that the file passed the checks.
    EXPECT_EQ(second.window->isFullScreen(), fullScreen);
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineSavedConfiguration, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "FullScreen" : "Windowed");
                         });
