/*
 * Takes the application from start-up through rendering to shutdown. run calls startUp, whose
 * hooks each fill in a pointer that later hooks rely on: root, then window, scene manager, camera
 * and frame listener. renderLoop then hands control to the engine until a frame listener ends it
 * or an exception escapes. step is updated along the way so that a failure to get memory can say
 * what was being done, and the destructor releases whatever had been created by then.
 */
#include "ExampleApplication.h"

#include "DisplayCheck.h"
#include "ExampleFrameListener.h"
#include "FileKindCheck.h"
#include "LogRoom.h"
#include "MemoryReserve.h"
#include "PluginLoading.h"
#include "RenderWindowCreation.h"
#include "SavedConfiguration.h"

#include <Bites/OgreBitesConfigDialog.h>
#include <Bites/OgreWindowEventUtilities.h>
#include <Ogre.h>
#include <Overlay/OgreOverlaySystem.h>

#include <new>
#include <system_error>

namespace Ogre
{
    // All pointers start null so that the destructor can tell how far start-up got, even after a
    // cancelled dialog or an exception.
    ExampleApplication::ExampleApplication()
        : root(nullptr), overlaySystem(nullptr), camera(nullptr), sceneManager(nullptr),
          frameListener(nullptr), window(nullptr), resourcePath(""), step("starting")
    {
    }

    ExampleApplication::~ExampleApplication()
    {
        // The listener goes first because its destructor still uses the window, which is destroyed
        // with the root.
        if (frameListener)
        {
            delete frameListener;
            frameListener = nullptr;
        }
        // The scene manager lives until the root is deleted, so it must let go of the overlay
        // system before that is deleted.
        if (sceneManager)
            sceneManager->removeRenderQueueListener(overlaySystem);
        if (overlaySystem)
        {
            delete overlaySystem;
            overlaySystem = nullptr;
        }
        if (window)
            OgreBites::WindowEventUtilities::_removeRenderWindow(window);
        if (root)
        {
            delete root;
            root = nullptr;
        }
    }

    void ExampleApplication::run()
    {
        try
        {
            // False means that the configuration dialog was cancelled. That is a normal end, with
            // no scene built yet to tear down.
            if (!startUp())
                return;
            renderLoop();
        }
        // Running out of memory names nothing by itself; the step does. Composing the message
        // needs memory too, hence the reserve given back first.
        catch (const std::bad_alloc&)
        {
            releaseMemoryReserve();
            throwOutOfMemory("");
        }
        // A thread that cannot get its stack.
        catch (const std::system_error& e)
        {
            // Only this code stands for a lack of resources; other system errors pass on
            // unchanged.
            if (e.code() != std::errc::resource_unavailable_try_again)
                throw;
            releaseMemoryReserve();
            throwOutOfMemory(String(": ") + e.what());
        }
        // Reached only when the render loop ends normally; an exception leaves run before it.
        teardownScene();
    }

    void ExampleApplication::renderLoop()
    {
        // Keeps the window active, and so drawn, while another window has the focus.
        window->setDeactivateOnFocusChange(false);
        step = "rendering";
        try
        {
            root->startRendering();
        }
        catch (...)
        {
            // While the listener holds keyboard and mouse, nothing else on the display gets them:
            // the error box that reports this failure could not be dismissed.
            if (frameListener)
                frameListener->releaseInputDevices();
            throw;
        }
    }

    void ExampleApplication::throwOutOfMemory(const String& detail) const
    {
        // With step at "building the scene" and no detail this reads "out of memory while building
        // the scene".
        OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR, String("out of memory while ") + step + detail,
                    "ExampleApplication::run");
    }

    bool ExampleApplication::startUp()
    {
        {
            // step points at string literals only, so setting it takes no memory and it is still
            // readable once memory has run out.
            step = "loading the plug-ins of plugins.cfg";
            // Held until the render system has a connection of its own.
            const Kestrin::DisplayCheck display;
            root = Kestrin::createRootWithPlugins(resourcePath + "plugins.cfg",
                                                  resourcePath + "ogre.cfg", resourcePath + "Ogre.log");
        }
        // Needs the root, and must exist before the resource groups are initialised, because it
        // registers the reader of overlay scripts.
        overlaySystem = new OverlaySystem();

        step = "adding the resource locations of resources.cfg";
        addResourceLocations();
        Kestrin::checkResourceLocationFiles();
        step = "configuring the render system and creating the render window";
        if (!configureRenderSystem())
            return false;
        step = "setting up the scene manager, camera and viewport";
        setupSceneManager();
        setupCamera();
        setupViewport();
        // Applies only to textures loaded from here on, so it has to come before the resource
        // groups are initialised.
        TextureManager::getSingleton().setDefaultNumMipmaps(5);
        step = "initialising the resource groups";
        setupResourceListener();
        // Comes after the window, since creating textures and compiling shaders needs the window's
        // GL context.
        initialiseResources();
        step = "building the scene";
        buildScene();
        // Before the listener grabs keyboard and mouse, so that the box can be dismissed.
        Kestrin::checkLogBelowFileSizeLimit(resourcePath + "Ogre.log");
        step = "setting up the frame listener";
        setupFrameListener();
        return true;
    }

    bool ExampleApplication::configureRenderSystem()
    {
        // The dialog opens only if the saved configuration could not be restored.
        if (!Kestrin::restoreSavedConfiguration(*root, resourcePath + "ogre.cfg") &&
            !root->showConfigDialog(OgreBites::getNativeConfigDialog()))
            return false;
        window = Kestrin::createRenderWindow(*root);
        return true;
    }

    void ExampleApplication::setupSceneManager()
    {
        sceneManager = root->createSceneManager(DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                "ExampleSMInstance");
        // The overlay system puts its overlays into the render queue from this callback; without
        // it no overlay would be drawn. The destructor undoes the registration.
        sceneManager->addRenderQueueListener(overlaySystem);
    }

    void ExampleApplication::setupCamera()
    {
        camera = sceneManager->createCamera("PlayerCam");
        camera->setPosition(Vector3(0, 0, 500));
        // Looks straight down the negative z axis from 500 units in front of the origin.
        camera->lookAt(Vector3(0, 0, -300));
        camera->setNearClipDistance(5);
    }

    void ExampleApplication::setupFrameListener()
    {
        // The listener takes the window and camera as they are now, so both must already exist.
        frameListener = new ExampleFrameListener(window, camera);
        frameListener->setStatsOverlayVisible(true);
        root->addFrameListener(frameListener);
    }

    void ExampleApplication::teardownScene()
    {
    }

    void ExampleApplication::setupViewport()
    {
        // Position 0, 0 and size 1, 1 are fractions of the window: the viewport covers all of it.
        Viewport* viewport = window->addViewport(camera, 0, 0, 0, 1, 1);
        viewport->setBackgroundColour(ColourValue(0, 0, 0, 1));
        const Real width = Real(viewport->getActualWidth());
        // Both sizes are converted first because whole-number division would turn 1280 / 720 into
        // 1 instead of about 1.78.
        camera->setAspectRatio(width / Real(viewport->getActualHeight()));
        // From here the viewport sets the same ratio on every resize of the window.
        camera->setAutoAspectRatio(true);
    }

    void ExampleApplication::addResourceLocations()
    {
        const String resourcesPath = resourcePath + "resources.cfg";
        // A missing file is left to the engine's reader, which names it.
        Kestrin::checkConfigFile(resourcesPath);
        ConfigFile config;
        // Tab, colon or equals sign separates key from value, and blanks around them are trimmed.
        // "FileSystem=media" gives the type "FileSystem" and the location "media".
        config.load(resourcesPath, "\t:=", true);

        String groupName, locationType, location;
        ConfigFile::SectionIterator sections = config.getSectionIterator();
        while (sections.hasMoreElements())
        {
            // The name has to be read before getNext, which moves on to the next section.
            groupName = sections.peekNextKey();
            const ConfigFile::SettingsMultiMap* settings = sections.getNext();
            for (const auto& setting : *settings)
            {
                locationType = setting.first;
                location = setting.second;
                // Folders and zip archives are checked before the engine sees them; other types go
                // to it unchecked.
                if (locationType == "FileSystem")
                    Kestrin::checkLocationFolder(location, "resource location '" + location +
                                                               "' of group '" + groupName + "' in " +
                                                               resourcesPath);
                if (locationType == "Zip")
                    Kestrin::checkZipArchive(location, "the resource location of group '" +
                                                           groupName + "' in " + resourcesPath);
                // The last two arguments mean that subfolders are not searched and that the
                // location is read-only.
                ResourceGroupManager::getSingleton().addResourceLocation(location, locationType,
                                                                         groupName, false, true);
            }
        }
    }

    void ExampleApplication::setupResourceListener()
    {
    }

    void ExampleApplication::initialiseResources()
    {
        ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    }
}
