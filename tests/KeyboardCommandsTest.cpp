// The keyboard hook with exact key states per frame: movement, turns, quit and the commands.
#include "DirectoryEntries.h"
#include "ListenerFixture.h"

#include <Ogre.h>
#include <OgreCodec.h>
#include <Overlay/OgreOverlay.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace
{
    using Keys = std::set<OIS::KeyCode>;
    const Ogre::Real dt = 0.1f;
    // moveScale at the frame time above.
    const Ogre::Real step = 100 * dt;

    // One row of the key table: the keys held together and the movement they must request, before
    // the speed ramp scales it.
    struct MovementCase
    {
        const char* name;
        Keys keys;
        Ogre::Vector3 request;
    };

    // GoogleTest finds this overload by argument-dependent lookup and uses it to show the
    // parameter in its output. The other case types below have one for the same reason.
    void PrintTo(const MovementCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    // Where two keys share an axis, the one tested later overwrites the other and the two are not
    // added. W with S therefore gives +10 and not 0, and Up with W gives -10 and not -20. Keys on
    // different axes are kept side by side.
    const MovementCase movementCases[] = {
        {"A", {OIS::KC_A}, {-step, 0, 0}},
        {"D over A", {OIS::KC_A, OIS::KC_D}, {step, 0, 0}},
        {"W", {OIS::KC_W}, {0, 0, -step}},
        {"Up and W as one key", {OIS::KC_UP, OIS::KC_W}, {0, 0, -step}},
        {"S over W", {OIS::KC_W, OIS::KC_S}, {0, 0, step}},
        {"Down over Up", {OIS::KC_UP, OIS::KC_DOWN}, {0, 0, step}},
        {"Page Up", {OIS::KC_PGUP}, {0, step, 0}},
        {"Page Down over Page Up", {OIS::KC_PGUP, OIS::KC_PGDOWN}, {0, -step, 0}},
        {"axes combine", {OIS::KC_D, OIS::KC_S, OIS::KC_PGUP}, {step, step, step}},
    };
}

namespace
{
    namespace fs = std::filesystem;

    Ogre::Image decodePng(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The false argument leaves the file stream with this function. It lives on the stack, so
        // the data stream must not delete it when it closes.
        Ogre::DataStreamPtr stream(new Ogre::FileStreamDataStream(&in, false));
        Ogre::Image image;
        image.load(stream, "png");
        return image;
    }

    void expectWholeScreenshot(const std::string& path)
    {
        // symlink_status does not follow links, so a link to a good picture is refused too. A
        // failed assertion here leaves this helper but not the calling test.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
        const Ogre::Image image = decodePng(path);
        EXPECT_EQ(image.getWidth(), 1280u);
        EXPECT_EQ(image.getHeight(), 720u);
    }
}

class Movement : public ListenerFixture, public ::testing::WithParamInterface<MovementCase>
{
};

TEST_P(Movement, WritesTheRequestOfTheLastKeyTestedPerAxis)
{
    listener->useFakeDevices();
    // For W the request (0, 0, -10) is scaled by the first frame's speed of 0.1, giving (0, 0,
    // -1).
    ASSERT_TRUE(frameWithKeys(GetParam().keys, dt));
    // First frame of a request: the ramp has reached dt.
    EXPECT_TRUE(listener->translation.positionEquals(GetParam().request * dt, 1e-5f));
}

INSTANTIATE_TEST_SUITE_P(KeyTable, Movement, ::testing::ValuesIn(movementCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "D
                             // over A" becomes D_over_A. Names must stay distinct after this
                             // replacement, as duplicates are refused.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

using Keyboard = ListenerFixture;

TEST_F(Keyboard, ArrowsTurnTheCameraAndCancelWhenBothAreHeld)
{
    listener->useFakeDevices();
    const Ogre::Quaternion start = app.camera->getRealOrientation();

    ASSERT_TRUE(frameWithKeys({OIS::KC_LEFT, OIS::KC_RIGHT}, dt));
    EXPECT_TRUE(app.camera->getRealOrientation().equals(start, Ogre::Degree(1e-3f)));

    ASSERT_TRUE(frameWithKeys({OIS::KC_RIGHT}, dt));
    // 36 degrees per second over 0.1 seconds is 3.6 degrees, negative for a turn to the right. It
    // is applied on top of the start orientation, which the frame with both arrows left unchanged.
    const Ogre::Quaternion right(Ogre::Degree(-36 * dt), Ogre::Vector3::UNIT_Y);
    EXPECT_TRUE(app.camera->getRealOrientation().equals(right * start, Ogre::Degree(1e-3f)));
}

TEST_F(Keyboard, QuitKeysEndTheLoopAfterTheMovementAndBeforeAnyCommand)
{
    listener->useFakeDevices();
    for (OIS::KeyCode quit : {OIS::KC_ESCAPE, OIS::KC_Q})
    {
        SCOPED_TRACE(int(quit));
        const Ogre::Vector3 position = app.camera->getRealPosition();
        // F and R are held along with the quit key to show that neither command is reached in the
        // frame that ends the loop.
        EXPECT_FALSE(frameWithKeys({quit, OIS::KC_W, OIS::KC_F, OIS::KC_R}, dt));
        // The raw request of -10 is still there, neither scaled by the ramp nor applied to the
        // camera. The second quit key finds the same value, so a request replaces the previous one
        // and does not add to it.
        EXPECT_EQ(listener->translation, Ogre::Vector3(0, 0, -step));
        EXPECT_EQ(listener->currentSpeed, 0);
        EXPECT_EQ(app.camera->getRealPosition(), position);
        EXPECT_TRUE(listener->statsVisible);
        EXPECT_EQ(listener->polygonModeIndex, 0);
        // The cooldown is counted down before the quit key takes effect: 0 becomes -0.1. It is
        // still -0.1 in the second round, which shows that the countdown stops once it is below
        // zero.
        EXPECT_EQ(listener->toggleCooldown, -dt);
    }
}

TEST_F(Keyboard, FirstCommandInTableOrderWinsAndBlocksTheRest)
{
    listener->useFakeDevices();
    // Both keys are down in one frame, but F comes first and sets its cooldown of 1 second, which
    // also holds back R.
    ASSERT_TRUE(frameWithKeys({OIS::KC_F, OIS::KC_R}, dt));
    EXPECT_FALSE(listener->statsVisible);
    EXPECT_FALSE(listener->statsOverlay->isVisible());
    EXPECT_EQ(listener->polygonModeIndex, 0);
    EXPECT_EQ(listener->toggleCooldown, 1.0f);

    // R alone acts once the cooldown has run out, about a second later.
    int frames = 0;
    // The limit of 100 frames turns a command that never acts into a failed check and not an
    // endless loop.
    while (listener->polygonModeIndex == 0 && frames < 100)
    {
        ASSERT_TRUE(frameWithKeys({OIS::KC_R}, dt));
        ++frames;
    }
    // Ten steps of 0.1 use up the cooldown of 1, and the command acts in the same frame in which
    // it runs out.
    EXPECT_EQ(frames, 10);
    EXPECT_EQ(app.camera->getPolygonMode(), Ogre::PM_WIREFRAME);
    EXPECT_EQ(listener->toggleCooldown, 0.5f);
}

TEST_F(Keyboard, HoldingFTogglesTheOverlayAboutOncePerSecond)
{
    listener->useFakeDevices();
    int toggles = 0;
    bool visible = listener->statsOverlay->isVisible();
    for (int frame = 0; frame < 30; ++frame)
    {
        ASSERT_TRUE(frameWithKeys({OIS::KC_F}, dt));
        // The flag and the overlay's real visibility must agree after every frame, not just on
        // those that toggle.
        EXPECT_EQ(listener->statsOverlay->isVisible(), listener->statsVisible);
        if (listener->statsOverlay->isVisible() != visible)
            ++toggles;
        visible = listener->statsOverlay->isVisible();
    }
    // With a cooldown of 1 second and 0.1 seconds a frame, F acts on frames 1, 11 and 21; the next
    // time would be frame 31.
    EXPECT_EQ(toggles, 3);
}

TEST_F(Keyboard, TCyclesTextureFilteringAndNeverChangesVisibility)
{
    listener->useFakeDevices();
    // The overlay is hidden first, so that a filtering command that showed it again would be
    // noticed.
    ASSERT_TRUE(frameWithKeys({OIS::KC_F}, dt));
    ASSERT_FALSE(listener->statsOverlay->isVisible());

    struct Step
    {
        Ogre::TextureFilterOptions mode;
        int anisotropy;
        Ogre::FilterOptions mip;
    };
    // The listener starts out bilinear, so the first step is trilinear and the third closes the
    // circle. Bilinear picks a single mipmap level, hence the point filter; the other two blend
    // between levels.
    const Step cycle[] = {{Ogre::TFO_TRILINEAR, 1, Ogre::FO_LINEAR},
                          {Ogre::TFO_ANISOTROPIC, 8, Ogre::FO_LINEAR},
                          {Ogre::TFO_BILINEAR, 1, Ogre::FO_POINT}};
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    for (const Step& step : cycle)
    {
        // Clearing the cooldown and passing a frame time of 0 lets the command act at once,
        // without waiting out the second set by the previous step.
        listener->toggleCooldown = 0;
        ASSERT_TRUE(frameWithKeys({OIS::KC_T}, 0));
        EXPECT_EQ(listener->filterMode, step.mode);
        EXPECT_EQ(listener->anisotropy, step.anisotropy);
        // The material manager's defaults are what new lookups use, so they are checked as well as
        // the listener's own record of the mode.
        EXPECT_EQ(materials.getDefaultAnisotropy(), unsigned(step.anisotropy));
        EXPECT_EQ(materials.getDefaultTextureFiltering(Ogre::FT_MIP), step.mip);
        EXPECT_EQ(listener->toggleCooldown, 1.0f);
        EXPECT_FALSE(listener->statsOverlay->isVisible());
    }
}

TEST_F(Keyboard, RCyclesWireframePointsSolid)
{
    listener->useFakeDevices();
    for (Ogre::PolygonMode mode : {Ogre::PM_WIREFRAME, Ogre::PM_POINTS, Ogre::PM_SOLID})
    {
        listener->toggleCooldown = 0;
        ASSERT_TRUE(frameWithKeys({OIS::KC_R}, 0));
        EXPECT_EQ(app.camera->getPolygonMode(), mode);
    }
    // Solid is index 0, so three presses bring the index back to where it began.
    EXPECT_EQ(listener->polygonModeIndex, 0);
}

TEST_F(Keyboard, CameraDetailsFollowTheCameraAndReplaceScreenshotText)
{
    listener->useFakeDevices();
    // Taken before the key is pressed. P alone moves nothing, so the text has to show this same
    // pose.
    const Ogre::Vector3 position = app.camera->getDerivedPosition();
    const Ogre::Quaternion orientation = app.camera->getDerivedOrientation();
    ASSERT_TRUE(frameWithKeys({OIS::KC_P}, dt));
    const std::string details = listener->debugText;
    EXPECT_EQ(details, "P: " + Ogre::StringConverter::toString(position) + " O: " +
                           Ogre::StringConverter::toString(orientation));

    // Rebuilt every frame; P during the cooldown does not switch the details off.
    ASSERT_TRUE(frameWithKeys({OIS::KC_P, OIS::KC_W}, dt));
    // W has moved the camera, so text left over from the previous frame would still equal the old
    // details.
    EXPECT_NE(listener->debugText, details);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(listener->debugText.rfind("P: ", 0), 0u);

    listener->toggleCooldown = 0;
    ASSERT_TRUE(frameWithKeys({OIS::KC_SYSRQ}, 0));
    EXPECT_TRUE(directory.hasFile("screenshot_1.png"));
    // The picture was saved, but while the details are on they overwrite the "Saved: " message
    // within the same frame.
    EXPECT_EQ(listener->debugText.rfind("P: ", 0), 0u);

    listener->toggleCooldown = 0;
    ASSERT_TRUE(frameWithKeys({OIS::KC_P}, 0));
    EXPECT_EQ(listener->debugText, "");
    // A further frame without keys shows that the details are really off and not just cleared
    // once.
    ASSERT_TRUE(frameWithKeys({}, dt));
    EXPECT_EQ(listener->debugText, "");
}

TEST_F(Keyboard, ScreenshotsSkipNumbersWhoseFileExists)
{
    listener->useFakeDevices();
    // Numbers 1 and 3 are taken, so the first picture must go to 2 and the second, continuing from
    // there, must skip 3 and go to 4.
    directory.writeFile("screenshot_1.png", "an earlier run's picture");
    directory.writeFile("screenshot_3.png", "another one");

    for (const char* expected : {"screenshot_2.png", "screenshot_4.png"})
    {
        listener->toggleCooldown = 0;
        ASSERT_TRUE(frameWithKeys({OIS::KC_SYSRQ}, 0));
        EXPECT_EQ(listener->debugText, std::string("Saved: ") + expected);
        EXPECT_TRUE(directory.hasFile(expected));
        EXPECT_EQ(listener->toggleCooldown, 0.5f);
    }
    // The counter holds the last number tried and not the number of pictures: two were saved, yet
    // it stands at 4.
    EXPECT_EQ(listener->screenshotCount, 4u);
    EXPECT_EQ(directory.readFile("screenshot_1.png"), "an earlier run's picture");
    EXPECT_EQ(directory.readFile("screenshot_3.png"), "another one");
}

TEST_F(Keyboard, FailedScreenshotWriteNamesTheFileAndChangesNothingElse)
{
    listener->useFakeDevices();
    // A working directory that has gone away refuses new files, also to root.
    const std::filesystem::path gone = std::filesystem::path(directory.path()) / "gone";
    std::filesystem::create_directory(gone);
    // The process steps into the folder before it is removed. Linux allows that, and creating a
    // file by relative name then fails because its directory no longer exists.
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);

    try
    {
        frameWithKeys({OIS::KC_SYSRQ}, 0);
        ADD_FAILURE() << "the write did not fail";
    }
    catch (const Ogre::Exception& e)
    {
        EXPECT_NE(e.getFullDescription().find("screenshot_1.png"), std::string::npos)
            << e.getFullDescription();
    }
    // Back to a directory that exists, since the process would otherwise keep the removed one as
    // its working directory.
    std::filesystem::current_path(directory.path());
    // The failed attempt uses up its number, but sets neither cooldown nor message, so the key can
    // act again in the next frame.
    EXPECT_EQ(listener->screenshotCount, 1u);
    EXPECT_EQ(listener->toggleCooldown, 0);
    EXPECT_EQ(listener->debugText, "");
}

namespace
{
    // A command that repeats while its key is held, with a way to tell from outside that it has
    // acted.
    struct HeldCommand
    {
        const char* name;
        OIS::KeyCode key;
        Ogre::Real cooldown;
        // Something that changes every time the command acts.
        std::function<std::string(const ProbeListener&)> state;
    };

    void PrintTo(const HeldCommand& c, std::ostream* out)
    {
        *out << c.name;
    }

    // Each state function must give a different text after every action. The filter and polygon
    // modes step through three values and F and P switch between two, so two neighbouring states
    // are never equal.
    const HeldCommand heldCommands[] = {
        {"F", OIS::KC_F, 1.0f, [](const ProbeListener& l) { return std::to_string(l.statsVisible); }},
        {"T", OIS::KC_T, 1.0f, [](const ProbeListener& l) { return std::to_string(l.filterMode); }},
        {"SysRq", OIS::KC_SYSRQ, 0.5f,
         [](const ProbeListener& l) { return std::to_string(l.screenshotCount); }},
        {"R", OIS::KC_R, 0.5f, [](const ProbeListener& l) { return std::to_string(l.polygonModeIndex); }},
        {"P", OIS::KC_P, 0.5f,
         [](const ProbeListener& l) { return std::to_string(l.debugText.rfind("P: ", 0) == 0); }},
    };
}

class HeldCommandKey : public ListenerFixture, public ::testing::WithParamInterface<HeldCommand>
{
};

TEST_P(HeldCommandKey, ActsAgainOnceItsCooldownHasRunOutAndNotBefore)
{
    listener->useFakeDevices();
    // A frame time that counts the cooldowns down to exactly zero; three seconds, in which P acts
    // an even number of times and leaves the process-wide camera details as they were.
    const Ogre::Real frameTime = 0.125f;
    const int frames = 24;
    const HeldCommand& command = GetParam();
    std::vector<int> acting;
    // The state before the first frame is the baseline; a later difference marks a frame in which
    // the command acted.
    std::string state = command.state(*listener);
    for (int frame = 1; frame <= frames; ++frame)
    {
        ASSERT_TRUE(frameWithKeys({command.key}, frameTime));
        if (command.state(*listener) == state)
            continue;
        state = command.state(*listener);
        acting.push_back(frame);
        // The cooldown is read in the acting frame itself, where it must hold its full value, with
        // nothing of that frame's time taken off yet.
        EXPECT_EQ(listener->toggleCooldown, command.cooldown) << "frame " << frame;
    }
    std::vector<int> expected;
    // A cooldown of 1 second lasts 8 frames and gives 1, 9 and 17; half a second lasts 4 and gives
    // 1, 5, 9, 13, 17 and 21. The division is exact, so the conversion to int drops nothing.
    for (int frame = 1; frame <= frames; frame += int(command.cooldown / frameTime))
        expected.push_back(frame);
    EXPECT_EQ(acting, expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, HeldCommandKey, ::testing::ValuesIn(heldCommands),
                         [](const auto& info) { return std::string(info.param.name); });

namespace
{
    struct TakenName
    {
        const char* name;
        // Puts an entry named screenshot_1.png into the directory.
        std::function<void(const fs::path&)> take;
    };

    void PrintTo(const TakenName& c, std::ostream* out)
    {
        *out << c.name;
    }

    // Each entry takes the name in a way that a simpler existence check could miss. The dangling
    // link, for instance, looks absent to a check that follows links, and writing through it would
    // create nowhere.png.
    const TakenName takenNames[] = {
        {"Folder", [](const fs::path& d) { fs::create_directory(d / "screenshot_1.png"); }},
        {"DanglingLink",
         [](const fs::path& d) { fs::create_symlink("nowhere.png", d / "screenshot_1.png"); }},
        {"LinkToAnEarlierPicture",
         [](const fs::path& d) {
             // The temporary stream is closed at the end of this statement, so the picture is
             // complete before the link is made. Link targets are relative to the folder that
             // holds the link.
             std::ofstream(d / "earlier.png") << "an earlier picture";
             fs::create_symlink("earlier.png", d / "screenshot_1.png");
         }},
        {"LinkToAFolder",
         [](const fs::path& d) {
             fs::create_directory(d / "pictures");
             fs::create_directory_symlink("pictures", d / "screenshot_1.png");
         }},
    };
}

class TakenScreenshotName : public ListenerFixture, public ::testing::WithParamInterface<TakenName>
{
};

TEST_P(TakenScreenshotName, IsSkippedAndLeftAsItWas)
{
    listener->useFakeDevices();
    GetParam().take(directory.path());
    // Recorded after the name has been taken, so the entry made by the case belongs to what must
    // stay unchanged.
    const std::map<std::string, std::string> expected = directoryEntries(directory.path());

    ASSERT_TRUE(frameWithKeys({OIS::KC_SYSRQ}, 0));
    EXPECT_EQ(listener->debugText, "Saved: screenshot_2.png");
    expectWholeScreenshot(directory.path() + "/screenshot_2.png");
    std::map<std::string, std::string> found = directoryEntries(directory.path());
    // Erasing the new picture must remove exactly one entry. What remains is then compared as a
    // whole, which also reveals stray files.
    EXPECT_EQ(found.erase("screenshot_2.png"), 1u);
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Entries, TakenScreenshotName, ::testing::ValuesIn(takenNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keyboard, ScreenshotHoldsThePictureTheEngineWouldWrite)
{
    listener->useFakeDevices();
    // Puts a rendered picture into the window first. Both images are then taken from the same
    // contents, as no further rendering is asked for between them.
    ASSERT_TRUE(app.root->renderOneFrame());
    ASSERT_TRUE(frameWithKeys({OIS::KC_SYSRQ}, 0));
    app.window->writeContentsToFile("by-the-engine.png");

    const Ogre::Image saved = decodePng("screenshot_1.png");
    const Ogre::Image engine = decodePng("by-the-engine.png");
    ASSERT_EQ(saved.getFormat(), engine.getFormat());
    // Has to hold before the comparison, which reads as many bytes from the engine's picture as
    // the saved one has.
    ASSERT_EQ(saved.getSize(), engine.getSize());
    EXPECT_TRUE(std::equal(saved.getData(), saved.getData() + saved.getSize(), engine.getData()));

    // The overlay's panels make the picture tell top from bottom, so a flipped copy would show.
    Ogre::Image flipped = saved;
    // Reverses the order of the rows in a copy. If that changed nothing, the equality above could
    // not tell an upright picture from an upside-down one.
    flipped.flipAroundX();
    EXPECT_FALSE(std::equal(saved.getData(), saved.getData() + saved.getSize(), flipped.getData()));
}

namespace
{
    // Undoes what a case spoiled when it goes.
    using Restore = std::shared_ptr<void>;

    // The spoil function breaks something and returns its undoing; the reason is text that the
    // exception must contain.
    struct ScreenshotFailure
    {
        const char* name;
        std::function<Restore()> spoil;
        const char* reason;
    };

    void PrintTo(const ScreenshotFailure& c, std::ostream* out)
    {
        *out << c.name;
    }

    // A full disk as the process sees it: writes beyond a file size fail.
    Restore fillDisk()
    {
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tiny = previous;
        // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        tiny.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &tiny);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error that the code can report.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        return Restore(nullptr, [previous, handler](void*) {
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, handler);
        });
    }

    Restore removePngEncoder()
    {
        // The pointer is kept so that the same codec can be registered again. The codec table is
        // shared by the whole process, and later tests need PNG.
        Ogre::Codec* png = Ogre::Codec::getCodec("png");
        Ogre::Codec::unregisterCodec(png);
        return Restore(nullptr, [png](void*) { Ogre::Codec::registerCodec(png); });
    }

    const ScreenshotFailure screenshotFailures[] = {
        {"DiskFull", fillDisk, "File too large"},
        {"NoPngEncoder", removePngEncoder, "png"},
    };
}

class FailedScreenshot : public ListenerFixture, public ::testing::WithParamInterface<ScreenshotFailure>
{
};

TEST_P(FailedScreenshot, NamesTheFileAndLeavesNothingBehind)
{
    listener->useFakeDevices();
    const std::map<std::string, std::string> before = directoryEntries(directory.path());
    {
        // Held until the block ends, after the exception has been caught. The checks below
        // therefore run with the file limit and the encoder back in place.
        const Restore restore = GetParam().spoil();
        try
        {
            frameWithKeys({OIS::KC_SYSRQ}, 0);
            ADD_FAILURE() << "the screenshot did not fail";
        }
        catch (const Ogre::Exception& e)
        {
            const std::string description = e.getFullDescription();
            EXPECT_NE(description.find("'screenshot_1.png'"), std::string::npos) << description;
            EXPECT_NE(description.find(GetParam().reason), std::string::npos) << description;
        }
    }
    // Equal listings mean that no partly written picture is left, even when the write failed
    // midway as with the full disk.
    EXPECT_EQ(directoryEntries(directory.path()), before);
    // As with the vanished directory, the number counts as used while cooldown and message stay
    // untouched.
    EXPECT_EQ(listener->screenshotCount, 1u);
    EXPECT_EQ(listener->toggleCooldown, 0);
    EXPECT_EQ(listener->debugText, "");
}

INSTANTIATE_TEST_SUITE_P(Causes, FailedScreenshot, ::testing::ValuesIn(screenshotFailures),
                         [](const auto& info) { return std::string(info.param.name); });
