/*
 * Lets a test drive the example framework step by step and see afterwards what it did. The
 * application's hooks report to enter, which records the name and may throw; most then hand over
 * to the framework's own version. setupFrameListener installs a ProbeListener, whose input
 * devices, motion and frame count a test can control. Log messages go to a recorder that the
 * application only borrows, so it must live longer than the engine's log uses it.
 */
#include "ProbeApplication.h"

#include <Ogre.h>

void LogRecorder::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                                const Ogre::String&, bool&)
{
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(message);
}

std::vector<std::string> LogRecorder::all() const
{
    // The copy is made while the lock is held, so the caller can walk it as logging goes on.
    std::lock_guard<std::mutex> guard(lock);
    return messages;
}

int LogRecorder::find(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].find(text) != std::string::npos)
            return int(i);
    return -1;
}

ProbeListener::ProbeListener(Ogre::RenderWindow* window, Ogre::Camera* camera)
    : ExampleFrameListener(window, camera)
{
}

ProbeListener::~ProbeListener()
{
    // The fakes are members and are gone before the base destructor runs, so the base must get its
    // own device pointers back here.
    restoreRealDevices();
    Ogre::LogManager::getSingleton().logMessage(destroyedMessage);
}

// Call this with the real devices in place, since whatever the pointers hold now is what gets
// restored.
void ProbeListener::useFakeDevices()
{
    realKeyboard = keyboard;
    realMouse = mouse;
    keyboard = &fakeKeyboard;
    mouse = &fakeMouse;
}

void ProbeListener::restoreRealDevices()
{
    // Null means no swap is active, which lets windowClosed and then the destructor both call
    // this.
    if (!realKeyboard)
        return;
    keyboard = realKeyboard;
    mouse = realMouse;
    realKeyboard = nullptr;
    realMouse = nullptr;
}

bool ProbeListener::frame(Ogre::Real seconds)
{
    Ogre::FrameEvent evt;
    evt.timeSinceLastEvent = seconds;
    evt.timeSinceLastFrame = seconds;
    return frameRenderingQueued(evt);
}

bool ProbeListener::frameStarted(const Ogre::FrameEvent&)
{
    // Starting from 1, the first call returns true and leaves 0; the second returns false.
    return framesBeforeStop-- > 0;
}

bool ProbeListener::handleKeyboard(const Ogre::FrameEvent& evt)
{
    if (!keyboardRequest)
        return ExampleFrameListener::handleKeyboard(evt);
    translation = *keyboardRequest;
    return true;
}

void ProbeListener::windowClosed(Ogre::RenderWindow* rw)
{
    ++windowClosedCalls;
    restoreRealDevices();
    ExampleFrameListener::windowClosed(rw);
}

void ProbeApplication::enter(const std::string& hook)
{
    calls.push_back(hook);
    // The call is recorded before the throw: with failIn "setupCamera", calls contains that name
    // but the framework's setupCamera never runs.
    if (hook == failIn)
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "probe failure in " + hook, hook);
}

bool ProbeApplication::configureRenderSystem()
{
    enter("configureRenderSystem");
    return ExampleApplication::configureRenderSystem();
}

void ProbeApplication::setupSceneManager()
{
    enter("setupSceneManager");
    ExampleApplication::setupSceneManager();
}

void ProbeApplication::setupCamera()
{
    enter("setupCamera");
    ExampleApplication::setupCamera();
}

void ProbeApplication::setupFrameListener()
{
    enter("setupFrameListener");
    frameListener = new ProbeListener(window, camera);
    frameListener->setStatsOverlayVisible(true);
    root->addFrameListener(frameListener);
}

void ProbeApplication::buildScene()
{
    enter("buildScene");
}

void ProbeApplication::teardownScene()
{
    enter("teardownScene");
    ExampleApplication::teardownScene();
}

void ProbeApplication::setupViewport()
{
    enter("setupViewport");
    ExampleApplication::setupViewport();
}

void ProbeApplication::addResourceLocations()
{
    // Attached before enter, so the recorder is already listening if this very hook is told to
    // fail.
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&log);
    enter("addResourceLocations");
    ExampleApplication::addResourceLocations();
}

void ProbeApplication::setupResourceListener()
{
    enter("setupResourceListener");
    ExampleApplication::setupResourceListener();
}

void ProbeApplication::initialiseResources()
{
    enter("initialiseResources");
    // Read before the framework's version runs, to capture the value in force when initialisation
    // begins.
    mipmapsAtInitialise = Ogre::TextureManager::getSingleton().getDefaultNumMipmaps();
    ExampleApplication::initialiseResources();
}
