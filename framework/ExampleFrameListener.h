// Interactive per-frame controller: owns the input devices of one render window, turns keyboard and
// mouse state into smoothed camera motion and commands, and writes the frame statistics into the
// statistics overlay.
#pragma once

#include <Bites/OgreWindowEventUtilities.h>
#include <OgreFrameListener.h>
#include <OgreMath.h>
#include <OgreString.h>
#include <OgreTextureUnitState.h>
#include <OgreVector.h>

namespace OIS
{
    class InputManager;
    class Keyboard;
    class Mouse;
    class JoyStick;
}

namespace Ogre
{
    class Overlay;

    class ExampleFrameListener : public FrameListener, public OgreBites::WindowEventListener
    {
    public:
        ExampleFrameListener(RenderWindow* window, Camera* camera);
        virtual ~ExampleFrameListener();

        bool frameRenderingQueued(const FrameEvent& evt) override;
        bool frameEnded(const FrameEvent& evt) override;

        virtual void refreshStats();
        virtual bool handleKeyboard(const FrameEvent& evt);
        virtual bool handleMouse(const FrameEvent& evt);
        virtual void applyCameraMotion();
        virtual void setStatsOverlayVisible(bool visible);

        void windowResized(RenderWindow* rw) override;
        void windowClosed(RenderWindow* rw) override;

        // Gives the input devices back (keyboard and mouse are grabbed while held); later calls
        // and the destructor find nothing left to release.
        void releaseInputDevices();

    protected:
        Camera* camera;
        Vector3 translation;
        Real currentSpeed;
        RenderWindow* window;
        bool statsVisible;
        String debugText;
        unsigned int screenshotCount;
        Real moveScale;
        Degree rotateScale;
        Real toggleCooldown;
        Radian yawAngle;
        Radian pitchAngle;
        TextureFilterOptions filterMode;
        int anisotropy;
        int polygonModeIndex;
        Real moveSpeed;
        Degree rotateSpeed;
        Overlay* statsOverlay;
        OIS::InputManager* inputManager;
        OIS::Mouse* mouse;
        OIS::Keyboard* keyboard;
        OIS::JoyStick* joystick;

        // The T and R commands, for a listener that sets a state as the keys would.
        void cycleTextureFiltering();
        void cyclePolygonMode();

    private:
        static constexpr const char* screenshotPrefix = "screenshot_";

        void saveScreenshot();
    };
}
