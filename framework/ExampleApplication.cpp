#include "ExampleApplication.h"

#include "ExampleFrameListener.h"

#include <Bites/OgreBitesConfigDialog.h>
#include <Bites/OgreWindowEventUtilities.h>
#include <Ogre.h>
#include <OgreFileSystemLayer.h>
#include <Overlay/OgreOverlaySystem.h>

namespace Ogre
{
    ExampleApplication::ExampleApplication()
        : root(nullptr), overlaySystem(nullptr), camera(nullptr), sceneManager(nullptr),
          frameListener(nullptr), window(nullptr), resourcePath("")
    {
    }

    ExampleApplication::~ExampleApplication()
    {
        if (frameListener)
        {
            delete frameListener;
            frameListener = nullptr;
        }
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
        if (!startUp())
            return;
        window->setDeactivateOnFocusChange(false);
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
        teardownScene();
    }

    bool ExampleApplication::startUp()
    {
        const String pluginsPath = resourcePath + "plugins.cfg";
        root = new Root(pluginsPath, resourcePath + "ogre.cfg", resourcePath + "Ogre.log");
        overlaySystem = new OverlaySystem();

        addResourceLocations();
        if (!configureRenderSystem())
            return false;
        setupSceneManager();
        setupCamera();
        setupViewport();
        TextureManager::getSingleton().setDefaultNumMipmaps(5);
        setupResourceListener();
        initialiseResources();
        buildScene();
        setupFrameListener();
        return true;
    }

    bool ExampleApplication::configureRenderSystem()
    {
        if (!root->restoreConfig() && !root->showConfigDialog(OgreBites::getNativeConfigDialog()))
            return false;
        window = root->initialise(true, "OGRE Render Window", BLANKSTRING);
        // The engine's loop no longer dispatches window events itself; the window must be known to
        // the pump that the frame listener runs every frame.
        OgreBites::WindowEventUtilities::_addRenderWindow(window);
        return true;
    }

    void ExampleApplication::setupSceneManager()
    {
        sceneManager = root->createSceneManager(DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                "ExampleSMInstance");
        sceneManager->addRenderQueueListener(overlaySystem);
    }

    void ExampleApplication::setupCamera()
    {
        camera = sceneManager->createCamera("PlayerCam");
        camera->setPosition(Vector3(0, 0, 500));
        camera->lookAt(Vector3(0, 0, -300));
        camera->setNearClipDistance(5);
    }

    void ExampleApplication::setupFrameListener()
    {
        frameListener = new ExampleFrameListener(window, camera);
        frameListener->setStatsOverlayVisible(true);
        root->addFrameListener(frameListener);
    }

    void ExampleApplication::teardownScene()
    {
    }

    void ExampleApplication::setupViewport()
    {
        Viewport* viewport = window->addViewport(camera, 0, 0, 0, 1, 1);
        viewport->setBackgroundColour(ColourValue(0, 0, 0, 1));
        const Real width = Real(viewport->getActualWidth());
        camera->setAspectRatio(width / Real(viewport->getActualHeight()));
    }

    void ExampleApplication::addResourceLocations()
    {
        ConfigFile config;
        config.load(resourcePath + "resources.cfg", "\t:=", true);

        String groupName, locationType, location;
        ConfigFile::SectionIterator sections = config.getSectionIterator();
        while (sections.hasMoreElements())
        {
            groupName = sections.peekNextKey();
            const ConfigFile::SettingsMultiMap* settings = sections.getNext();
            for (const auto& setting : *settings)
            {
                locationType = setting.first;
                location = setting.second;
                // The engine takes a folder that does not exist without a word; whatever it was
                // to hold would go missing later, far from the cause.
                if (locationType == "FileSystem" && !FileSystemLayer::fileExists(location))
                    OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND,
                                "resource location '" + location + "' of group '" + groupName +
                                    "' in " + resourcePath + "resources.cfg does not exist",
                                "ExampleApplication::addResourceLocations");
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
