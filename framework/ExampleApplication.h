// Reusable application base: owns the engine root, the overlay system and the frame listener, runs
// the start-up hooks in a fixed order, the engine's render loop, and tears down in reverse order.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreString.h>

namespace Ogre
{
    class OverlaySystem;
    class ExampleFrameListener;

    class ExampleApplication
    {
    public:
        ExampleApplication();
        virtual ~ExampleApplication();

        virtual void run();

    protected:
        virtual bool startUp();
        virtual bool configureRenderSystem();
        // Without a usable saved configuration: the engine's dialog; false if it was cancelled.
        virtual bool chooseConfiguration();
        // Once the render system's configuration is set, before the window is made from it.
        virtual void configurationSet() {}
        virtual void setupSceneManager();
        virtual void setupCamera();
        virtual void setupFrameListener();
        virtual void buildScene() = 0;
        virtual void teardownScene();
        virtual void setupViewport();
        virtual void addResourceLocations();
        virtual void setupResourceListener();
        virtual void initialiseResources();

        Root* root;
        OverlaySystem* overlaySystem;
        Camera* camera;
        SceneManager* sceneManager;
        ExampleFrameListener* frameListener;
        RenderWindow* window;
        String resourcePath;

    private:
        void renderLoop();
        [[noreturn]] void throwOutOfMemory(const String& detail) const;

        // What the application is doing, for failures that name nothing themselves.
        const char* step;
    };
}
