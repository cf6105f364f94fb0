// The listener's devices, window events, speed ramp, mouse look and pan on a real window.
#include "ListenerFixture.h"
#include "X11Events.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <X11/Xlib.h>

#include <cmath>
#include <vector>

namespace
{
    // The attribute is written through an untyped pointer, so the target must be as wide as an X11
    // Window, which is an unsigned long.
    unsigned long windowId(Ogre::RenderWindow* window)
    {
        unsigned long id = 0;
        window->getCustomAttribute("WINDOW", &id);
        return id;
    }

    // The tolerance is absolute up to a magnitude of 1 and relative beyond it: 0.97 may be off by
    // 1e-6, -9.118 by about 9.1e-6. Single-precision values built up over several frames need this
    // room.
    void expectSingle(Ogre::Real actual, Ogre::Real expected)
    {
        EXPECT_NEAR(actual, expected, 1e-6f * std::max(Ogre::Real(1), std::abs(expected)));
    }

    // Connections to the test's display, opened until the server takes no more. Every input
    // device opens a connection of its own, so freeing some decides which device cannot start.
    class DisplayConnections
    {
    public:
        DisplayConnections()
        {
            // XOpenDisplay returns null once the server refuses another client, which ends the
            // loop. How many fit depends on the connections already open, so the tests compare
            // counts and do not expect a fixed number.
            while (Display* display = XOpenDisplay(nullptr))
                held.push_back(display);
        }
        ~DisplayConnections() { free(held.size()); }

        size_t count() const { return held.size(); }
        // Closes the newest connections first. Asking for more than are held stops at the empty
        // list.
        void free(size_t connections)
        {
            for (; connections > 0 && !held.empty(); --connections)
            {
                XCloseDisplay(held.back());
                held.pop_back();
            }
        }

    private:
        std::vector<Display*> held;
    };

    // Whether a client of the display's own could take keyboard and pointer, as an error box must.
    bool inputFreeForOthers()
    {
        // The check needs a connection of its own, because a grab is refused when another client
        // holds one but succeeds for the client that holds it already. If no connection can be
        // opened the answer is false, so a DisplayConnections object that fills the server must be
        // gone before this is called.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const Window root = DefaultRootWindow(display);
        const bool keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync,
                                            CurrentTime) == GrabSuccess;
        const bool pointer = XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync,
                                          None, None, CurrentTime) == GrabSuccess;
        // Closing the connection also ends both grabs, so asking the question leaves keyboard and
        // pointer as they were.
        XCloseDisplay(display);
        return keyboard && pointer;
    }
}

using FrameListener = ListenerFixture;

TEST_F(FrameListener, StartsWithItsInitialStateAndTheOverlayShown)
{
    EXPECT_TRUE(listener->statsVisible);
    // An assertion that stops the test, since the next line dereferences the pointer.
    ASSERT_NE(listener->statsOverlay, nullptr);
    EXPECT_TRUE(listener->statsOverlay->isVisible());
    EXPECT_EQ(listener->filterMode, Ogre::TFO_BILINEAR);
    EXPECT_EQ(listener->anisotropy, 1);
    EXPECT_EQ(listener->polygonModeIndex, 0);
    EXPECT_EQ(listener->moveSpeed, 100);
    EXPECT_EQ(listener->rotateSpeed, Ogre::Degree(36));
    EXPECT_EQ(listener->translation, Ogre::Vector3::ZERO);
    EXPECT_EQ(listener->currentSpeed, 0);
    EXPECT_EQ(listener->screenshotCount, 0u);
    EXPECT_EQ(listener->toggleCooldown, 0);
    EXPECT_TRUE(listener->debugText.empty());

    // No joystick on these machines: construction goes on without one.
    EXPECT_EQ(listener->joystick, nullptr);
    EXPECT_NE(listener->inputManager, nullptr);
    EXPECT_GE(log.find("*** Initializing OIS ***"), 0);
    // The mouse area has to match the window's size from the start, before any resize event has
    // come in.
    EXPECT_EQ(listener->mouse->getMouseState().width, 1280);
    EXPECT_EQ(listener->mouse->getMouseState().height, 720);
}

// With no request and a speed of 0 nothing may be applied to the camera, so position and
// orientation are compared exactly and not within a tolerance.
TEST_F(FrameListener, FirstFrameWithoutInputLeavesTheCameraWhereItIs)
{
    listener->useFakeDevices();
    const Ogre::Vector3 position = app.camera->getRealPosition();
    const Ogre::Quaternion orientation = app.camera->getRealOrientation();

    EXPECT_TRUE(listener->frame(0.1f));
    EXPECT_EQ(listener->currentSpeed, 0);
    EXPECT_EQ(listener->translation, Ogre::Vector3::ZERO);
    EXPECT_EQ(app.camera->getRealPosition(), position);
    EXPECT_EQ(app.camera->getRealOrientation(), orientation);
}

TEST_F(FrameListener, SpeedRampFollowsTheTenFramesPerSecondExample)
{
    listener->useFakeDevices();
    struct Expected
    {
        int frame;
        Ogre::Real speed;
        Ogre::Real z;
    };
    // While W is held the speed grows by the frame time and scales the request of -100 * 0.1 =
    // -10, so frame 1 moves by -1. After release the speed falls by 0.1 * 0.3 = 0.03 a frame and
    // multiplies the previous translation, so the glide compounds: -10 * 0.97 = -9.7, then -9.7 *
    // 0.94 = -9.118, then -9.118 * 0.91 = -8.29738.
    const Expected table[] = {{1, 0.1f, -1},     {2, 0.2f, -2},      {10, 1, -10},
                              {11, 0.97f, -9.7f}, {12, 0.94f, -9.118f}, {13, 0.91f, -8.29738f}};
    const Ogre::Vector3 start = app.camera->getRealPosition();
    Ogre::Real travelled = 0;

    // Walks the table alongside the frames, so the rows must be in ascending frame order. The last
    // row belongs to the last frame, which keeps the pointer from being read past the end.
    const Expected* next = table;
    for (int frame = 1; frame <= 13; ++frame)
    {
        listener->fakeKeyboard.down.clear();
        if (frame <= 10)
            listener->fakeKeyboard.down.insert(OIS::KC_W);
        ASSERT_TRUE(listener->frame(0.1f));
        // Summed on every frame, including those without a table row, because the final camera
        // check needs the whole distance.
        travelled += listener->translation.z;
        if (frame != next->frame)
            continue;
        SCOPED_TRACE(frame);
        expectSingle(listener->currentSpeed, next->speed);
        expectSingle(listener->translation.z, next->z);
        EXPECT_EQ(listener->translation.x, 0);
        EXPECT_EQ(listener->translation.y, 0);
        ++next;
    }
    // The camera looks down -z, so the applied requests add up along its view direction.
    EXPECT_NEAR(start.z + travelled, app.camera->getRealPosition().z, 1e-3f);
}

TEST_F(FrameListener, SpeedStaysWithinZeroAndOne)
{
    listener->useFakeDevices();
    struct Frame
    {
        bool forward;
        Ogre::Real seconds;
    };
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        Ogre::Real speed;
    };
    // Without limits the speeds would end at 1.5, 1.25, 2 and 0.5 - 5 * 0.3 = -1.
    const Case cases[] = {
        {"held past one second", std::vector<Frame>(15, {true, 0.1f}), 1},
        {"one frame crosses one", {{true, 0.75f}, {true, 0.5f}}, 1},
        {"one long frame", {{true, 2}}, 1},
        {"glide runs out within a frame", {{true, 0.5f}, {false, 5}}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one listener, so each starts again from rest.
        listener->currentSpeed = 0;
        listener->translation = Ogre::Vector3::ZERO;
        Ogre::Real lastRequest = 0;
        for (const Frame& f : c.frames)
        {
            listener->fakeKeyboard.down.clear();
            if (f.forward)
                listener->fakeKeyboard.down.insert(OIS::KC_W);
            const Ogre::Vector3 position = app.camera->getRealPosition();
            ASSERT_TRUE(listener->frame(f.seconds));
            // A glide frame keeps the last forward request as its bound: after the 0.5 second
            // frame that is 50 units.
            if (f.forward)
                lastRequest = -100 * f.seconds;
            // A speed beyond 1 would take the camera further than this frame asked.
            ASSERT_LE(position.distance(app.camera->getRealPosition()), std::abs(lastRequest) + 1e-3f);
        }
        // Compared exactly, because a limited speed must land on the bound itself. At 1 the
        // translation is the full last request, for example -100 * 0.5 = -50 in the second case;
        // at 0 no motion may be left over.
        EXPECT_EQ(listener->currentSpeed, c.speed);
        if (c.speed == 1)
            expectSingle(listener->translation.z, lastRequest);
        else
            EXPECT_EQ(listener->translation, Ogre::Vector3::ZERO);
    }
}

TEST_F(FrameListener, MouseTurnsWithoutButtonAndPansWithTheRightButton)
{
    listener->useFakeDevices();
    struct Case
    {
        int x, y;
        bool right;
    };
    for (const Case& c : {Case{10, 0, false}, Case{0, -7, false}, Case{-3, 5, false}, Case{10, 5, true},
                          Case{-4, -9, true}})
    {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << (c.right ? " right" : ""));
        listener->currentSpeed = 0;
        listener->translation = Ogre::Vector3::ZERO;
        listener->fakeMouse.move(c.x, c.y, c.right);
        ASSERT_TRUE(listener->frame(0.1f));

        if (c.right)
        {
            EXPECT_EQ(listener->yawAngle, Ogre::Radian(0));
            EXPECT_EQ(listener->pitchAngle, Ogre::Radian(0));
            // The pan is scaled by the ramp's speed, here 0.1 after one frame from rest. Moving by
            // 10,5 gives a request of (1.3, -0.65, 0) and a translation of (0.13, -0.065, 0). The
            // y sign turns because mouse y grows downwards.
            const Ogre::Vector3 pan(c.x * 0.13f, -(c.y * 0.13f), 0);
            EXPECT_TRUE(listener->translation.positionEquals(pan * 0.1f, 1e-6f));
        }
        else
        {
            // Turning is not ramped: a move of 10 gives the full -1.3 degrees of yaw in the first
            // frame.
            EXPECT_EQ(listener->yawAngle, Ogre::Radian(Ogre::Degree(-c.x * 0.13f)));
            EXPECT_EQ(listener->pitchAngle, Ogre::Radian(Ogre::Degree(-c.y * 0.13f)));
            EXPECT_EQ(listener->translation, Ogre::Vector3::ZERO);
        }
    }
}

// The frame lasts half a second, so an angle scaled by frame time or speed would come out at half
// the expected -2.6 degrees of yaw and -1.3 of pitch.
TEST_F(FrameListener, MouseLookTurnsTheCameraByTheFullAngle)
{
    listener->useFakeDevices();
    const Ogre::Quaternion before = app.camera->getRealOrientation();
    listener->fakeMouse.move(20, 10, false);
    ASSERT_TRUE(listener->frame(0.5f));

    const Ogre::Quaternion yaw(Ogre::Degree(-20 * 0.13f), Ogre::Vector3::UNIT_Y);
    const Ogre::Quaternion turned = yaw * before;
    // Yaw goes first, about the fixed y axis; pitch then turns about the camera's right axis as
    // the yaw has left it. Swapping the two would give another orientation.
    const Ogre::Quaternion pitch(Ogre::Degree(-10 * 0.13f), turned * Ogre::Vector3::UNIT_X);
    EXPECT_TRUE(app.camera->getRealOrientation().equals(pitch * turned, Ogre::Degree(1e-3f)));
}

TEST_F(FrameListener, RequestsThatCancelToZeroCountAsNoRequest)
{
    listener->useFakeDevices();
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_TRUE(frameWithKeys({OIS::KC_A}));
    const Ogre::Vector3 lastMotion = listener->translation;
    const Ogre::Real speed = listener->currentSpeed;

    // A keyboard request to the left that the right-button pan takes back exactly.
    listener->keyboardRequest = Ogre::Vector3(-(10 * 0.13f), 0, 0);
    // The pan adds 10 * 0.13f on x, the same product that was just requested to the left, so the
    // sum is exactly zero and not a small rounding remainder.
    listener->fakeMouse.move(10, 0, true);
    ASSERT_TRUE(listener->frame(0.1f));

    // The frame must count as gliding: a speed of 0.5 would drop to 0.47, where a request would
    // have raised it to 0.6. The old motion is kept and scaled by the new speed.
    expectSingle(listener->currentSpeed, speed - 0.1f * 0.3f);
    EXPECT_TRUE(listener->translation.positionEquals(lastMotion * listener->currentSpeed, 1e-6f));
}

TEST_F(FrameListener, ResizeReachesTheMouseArea)
{
    // The server delivers the event asynchronously, so the loop allows up to 50 frames. If it
    // never arrives, the size checks after the loop fail.
    X11Events::resize(windowId(app.window), 1024, 768);
    // The resize arrives through the window-event pump that runs at the start of every frame.
    for (int frame = 0; frame < 50 && listener->mouse->getMouseState().width != 1024; ++frame)
        ASSERT_TRUE(listener->frame(0.01f));
    EXPECT_EQ(listener->mouse->getMouseState().width, 1024);
    EXPECT_EQ(listener->mouse->getMouseState().height, 768);
}

TEST_F(FrameListener, ClosingTheWindowReleasesTheDevicesOnceAndEndsTheLoop)
{
    // Closing a different window must leave the devices alone, although the listener is told of
    // it.
    Ogre::RenderWindow* other = app.root->createRenderWindow("other", 64, 64, false);
    listener->windowClosed(other);
    EXPECT_NE(listener->inputManager, nullptr);

    X11Events::requestClose(windowId(app.window));
    bool running = true;
    for (int frame = 0; frame < 50 && running; ++frame)
        running = listener->frame(0.01f);
    EXPECT_FALSE(running);
    EXPECT_TRUE(app.window->isClosed());
    EXPECT_EQ(listener->inputManager, nullptr);
    // One call is the direct one for the other window, the second comes from the close request. A
    // further call would mean the close was reported twice.
    EXPECT_EQ(listener->windowClosedCalls, 2);

    // Late events and the frame after find nothing left to release or update.
    listener->windowClosed(app.window);
    listener->windowResized(app.window);
    EXPECT_FALSE(listener->frame(0.01f));
}

TEST_F(FrameListener, ConstructionThatFailsAtTheMouseGivesTheKeyboardBack)
{
    // The probe listener's devices would stand in the way of a second listener's grabs.
    listener->releaseInputDevices();
    // Establishes that the grabs are free beforehand, so that a grab found at the end can be
    // blamed on the failed construction.
    ASSERT_TRUE(inputFreeForOthers());
    size_t available = 0;
    {
        // The inner block closes these connections before the checks below, which have to open
        // their own.
        DisplayConnections connections;
        available = connections.count();
        // Room for the keyboard's connection only: the mouse cannot open one.
        connections.free(1);
        try
        {
            Ogre::ExampleFrameListener failing(app.window, app.camera);
            ADD_FAILURE() << "the listener started without a mouse";
        }
        catch (const OIS::Exception& e)
        {
            // The file named in the exception tells which device failed. A keyboard failure would
            // throw as well, but would leave no grab to give back.
            EXPECT_NE(std::string(e.eFile).find("Mouse"), std::string::npos) << e.eFile << ": " << e.eText;
        }
    }
    EXPECT_TRUE(inputFreeForOthers()) << "keyboard or pointer still grabbed after the failure";
    // The keyboard's connection went with it: the display takes as many clients as before.
    EXPECT_EQ(DisplayConnections().count(), available);
}
