/*
 * Turns keyboard and mouse input into camera motion, one step per frame, and owns the OIS devices
 * it reads. The constructor opens the devices; frameRenderingQueued then pumps window events,
 * captures input, lets the handlers fill in translation and angles, and applies them to the
 * camera. The motion of the last frame is kept so that the camera glides to a stop. A closed
 * window, the destructor or a rendering failure releases the devices, and a null inputManager
 * marks that as done.
 */
#include "ExampleFrameListener.h"
#include "ExampleFrameListenerScreenshot.h"

#include <OIS.h>
#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayManager.h>

#include <sstream>

namespace Ogre
{
    namespace
    {
        // Speed lost per second without movement input: from 1 to 0 takes about 3.3 seconds.
        const Real rampDownRate = 0.3f;
        // Degrees turned, or units moved, per mouse count: 100 counts turn the camera by 13
        // degrees.
        const Real mouseFactor = 0.13f;

        bool isUnbuffered(const OIS::Object* device)
        {
            // A missing device counts as not unbuffered, which covers a machine without a
            // joystick.
            return device && !device->buffered();
        }
    }

    ExampleFrameListener::ExampleFrameListener(RenderWindow* window, Camera* camera)
        : camera(camera), translation(Vector3::ZERO), currentSpeed(0), window(window),
          statsVisible(true), debugText(), screenshotCount(0), moveScale(0), rotateScale(0),
          toggleCooldown(0), yawAngle(0), pitchAngle(0), filterMode(TFO_BILINEAR), anisotropy(1),
          polygonModeIndex(0), moveSpeed(100), rotateSpeed(36), statsOverlay(nullptr),
          inputManager(nullptr), mouse(nullptr), keyboard(nullptr), joystick(nullptr)
    {
        // A run killed mid-screenshot leaves its partial file; nothing else would clear it.
        Kestrin::removeAbandonedScreenshots(screenshotPrefix);
        statsOverlay = OverlayManager::getSingleton().getByName("Core/DebugOverlay");
        LogManager::getSingletonPtr()->logMessage("*** Initializing OIS ***", LML_NORMAL, false);

        OIS::ParamList params;
        size_t windowHandle = 0;
        window->getCustomAttribute("WINDOW", &windowHandle);
        std::ostringstream handleText;
        // OIS takes its parameters as text, so the window handle is passed as a decimal number.
        handleText << windowHandle;
        params.insert(std::make_pair(String("WINDOW"), handleText.str()));

        inputManager = OIS::InputManager::createInputSystem(params);
        try
        {
            keyboard = static_cast<OIS::Keyboard*>(
                inputManager->createInputObject(OIS::OISKeyboard, false, ""));
            mouse = static_cast<OIS::Mouse*>(inputManager->createInputObject(OIS::OISMouse, false, ""));
        }
        catch (...)
        {
            // No destructor runs for a listener that was never made: a keyboard left here would
            // stay grabbed, and the box that reports this failure could not be answered.
            releaseInputDevices();
            throw;
        }
        try
        {
            joystick = static_cast<OIS::JoyStick*>(
                inputManager->createInputObject(OIS::OISJoyStick, false, ""));
        }
        catch (...)
        {
            // A joystick is optional. OIS throws when there is none, and the listener carries on
            // without it.
            joystick = nullptr;
        }

        // Gives the mouse its area before the first capture.
        windowResized(window);
        if (statsOverlay)
            statsOverlay->show();
        OgreBites::WindowEventUtilities::addWindowEventListener(window, this);
    }

    ExampleFrameListener::~ExampleFrameListener()
    {
        OgreBites::WindowEventUtilities::removeWindowEventListener(window, this);
        // Does nothing more if the window was closed earlier, as the devices are then already
        // released.
        windowClosed(window);
    }

    void ExampleFrameListener::windowResized(RenderWindow* rw)
    {
        // The devices are gone once the window has closed; a late resize has nothing to update.
        if (!inputManager)
            return;
        unsigned int width, height, depth;
        int left, top;
        rw->getMetrics(width, height, depth, left, top);
        const OIS::MouseState& state = mouse->getMouseState();
        // OIS keeps the absolute pointer position within this area, and declares both fields
        // mutable so that they can be set through a const state.
        state.width = width;
        state.height = height;
    }

    void ExampleFrameListener::windowClosed(RenderWindow* rw)
    {
        if (rw == window)
            releaseInputDevices();
    }

    void ExampleFrameListener::releaseInputDevices()
    {
        if (!inputManager)
            return;
        // Devices go before the input system that made them. After a failed constructor some are
        // still null, which OIS accepts.
        inputManager->destroyInputObject(mouse);
        inputManager->destroyInputObject(keyboard);
        inputManager->destroyInputObject(joystick);
        OIS::InputManager::destroyInputSystem(inputManager);
        // Makes a second call harmless and tells windowResized that the mouse is gone.
        inputManager = nullptr;
    }

    bool ExampleFrameListener::frameRenderingQueued(const FrameEvent& evt)
    {
        // The engine's render loop does not dispatch window events here; pump them so that a
        // resize or a close reaches this listener before the devices are touched.
        OgreBites::WindowEventUtilities::messagePump();
        // The pump may just have closed the window and released the devices, so they must not be
        // touched. Returning false ends the render loop.
        if (window->isClosed())
            return false;

        keyboard->capture();
        mouse->capture();
        if (joystick)
            joystick->capture();

        const bool joystickUnbuffered = isUnbuffered(joystick);
        // Saved before translation is cleared below, for the glide when no new movement comes in.
        const Vector3 lastMotion = translation;
        const Real dt = evt.timeSinceLastFrame;
        const bool anyUnbuffered = isUnbuffered(mouse) || isUnbuffered(keyboard) || joystickUnbuffered;

        if (anyUnbuffered)
        {
            if (toggleCooldown >= 0)
                toggleCooldown -= dt;
            // Scaled by frame time so that speed does not depend on frame rate: at 0.02 seconds a
            // frame, 100 units a second gives 2 units.
            moveScale = moveSpeed * dt;
            rotateScale = rotateSpeed * dt;
            yawAngle = 0;
            pitchAngle = 0;
            translation = Vector3::ZERO;
        }

        if (!keyboard->buffered() && !handleKeyboard(evt))
            return false;
        if (!mouse->buffered() && !handleMouse(evt))
            return false;

        // Zero means no movement was asked for this frame, so the last motion is repeated at
        // falling speed. That motion was already scaled, so the fade compounds: with 0.1-second
        // frames from full speed, the factors 0.97 and 0.94 leave about 0.91 after two frames.
        if (translation == Vector3::ZERO)
        {
            currentSpeed -= dt * rampDownRate;
            translation = lastMotion;
        }
        else
        {
            // Speed builds up to full over one second of movement.
            currentSpeed += dt;
        }
        // Held between 0 and 1 before the multiplication: more would enlarge the repeated motion
        // every frame, and less would reverse it.
        if (currentSpeed > 1)
            currentSpeed = 1;
        if (currentSpeed < 0)
            currentSpeed = 0;
        translation *= currentSpeed;

        if (anyUnbuffered)
            applyCameraMotion();
        return true;
    }

    bool ExampleFrameListener::handleMouse(const FrameEvent&)
    {
        const OIS::MouseState& state = mouse->getMouseState();
        if (state.buttonDown(OIS::MB_Right))
        {
            translation.x += state.X.rel * mouseFactor;
            // Subtracted because mouse y grows downwards while the camera's y points up.
            translation.y -= state.Y.rel * mouseFactor;
            return true;
        }
        yawAngle = Degree(-state.X.rel * mouseFactor);
        pitchAngle = Degree(-state.Y.rel * mouseFactor);
        return true;
    }

    void ExampleFrameListener::applyCameraMotion()
    {
        camera->yaw(yawAngle);
        camera->pitch(pitchAngle);
        // Moves along the camera's own axes, after the turn, so that the step follows the new
        // direction of view.
        camera->moveRelative(translation);
    }
}
