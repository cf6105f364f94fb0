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
        // The saved configuration or, without a usable one, the engine's dialog; false if the
        // dialog was cancelled.
        virtual bool configureRenderSystem();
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
