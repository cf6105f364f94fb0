// An application and a listener that record what the framework does to them, fail on request,
// and expose the framework's protected state to tests.
#pragma once

#include "ExampleApplication.h"
#include "ExampleFrameListener.h"
#include "FakeInput.h"

#include <OgreLog.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Collects the engine log's messages in order, from the hook after the root is created on. The
// engine's worker threads log too, hence the lock.
class LogRecorder : public Ogre::LogListener
{
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                       const Ogre::String&, bool&) override;
    // Index of the first message containing text, or -1.
    int find(const std::string& text) const;
    std::vector<std::string> all() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> messages;
};

class ProbeListener : public Ogre::ExampleFrameListener
{
public:
    static constexpr const char* destroyedMessage = "probe listener destroyed";

    ProbeListener(Ogre::RenderWindow* window, Ogre::Camera* camera);
    ~ProbeListener() override;

    // Puts exactly controlled devices in place of the real ones; the real ones come back before
    // the listener releases its devices.
    void useFakeDevices();
    // One call of the engine's frame-rendering hook with the given frame time.
    bool frame(Ogre::Real seconds);

    bool frameStarted(const Ogre::FrameEvent& evt) override;
    // With a request set, the keyboard hook writes exactly that motion request instead.
    bool handleKeyboard(const Ogre::FrameEvent& evt) override;
    void windowClosed(Ogre::RenderWindow* rw) override;

    FakeKeyboard fakeKeyboard;
    FakeMouse fakeMouse;
    std::optional<Ogre::Vector3> keyboardRequest;
    int framesBeforeStop = 1;
    int windowClosedCalls = 0;

    using ExampleFrameListener::anisotropy;
    using ExampleFrameListener::camera;
    using ExampleFrameListener::currentSpeed;
    using ExampleFrameListener::debugText;
    using ExampleFrameListener::filterMode;
    using ExampleFrameListener::inputManager;
    using ExampleFrameListener::joystick;
    using ExampleFrameListener::keyboard;
    using ExampleFrameListener::mouse;
    using ExampleFrameListener::moveScale;
    using ExampleFrameListener::moveSpeed;
    using ExampleFrameListener::pitchAngle;
    using ExampleFrameListener::polygonModeIndex;
    using ExampleFrameListener::rotateScale;
    using ExampleFrameListener::rotateSpeed;
    using ExampleFrameListener::screenshotCount;
    using ExampleFrameListener::statsOverlay;
    using ExampleFrameListener::statsVisible;
    using ExampleFrameListener::toggleCooldown;
    using ExampleFrameListener::translation;
    using ExampleFrameListener::window;
    using ExampleFrameListener::yawAngle;

private:
    void restoreRealDevices();

    OIS::Keyboard* realKeyboard = nullptr;
    OIS::Mouse* realMouse = nullptr;
};

class ProbeApplication : public Ogre::ExampleApplication
{
public:
    // The hook in which to throw an engine exception, after recording the call; empty for none.
    std::string failIn;
    std::vector<std::string> calls;
    Ogre::uint32 mipmapsAtInitialise = 0;

    // The recorder outlives the application so that it can watch the teardown.
    explicit ProbeApplication(LogRecorder& log) : log(log) {}

    using ExampleApplication::startUp;
    using ExampleApplication::camera;
    using ExampleApplication::frameListener;
    using ExampleApplication::overlaySystem;
    using ExampleApplication::root;
    using ExampleApplication::sceneManager;
    using ExampleApplication::window;

    ProbeListener* listener() const { return static_cast<ProbeListener*>(frameListener); }

protected:
    bool configureRenderSystem() override;
    void setupSceneManager() override;
    void setupCamera() override;
    void setupFrameListener() override;
    void buildScene() override;
    void teardownScene() override;
    void setupViewport() override;
    void addResourceLocations() override;
    void setupResourceListener() override;
    void initialiseResources() override;

private:
    void enter(const std::string& hook);

    LogRecorder& log;
};
