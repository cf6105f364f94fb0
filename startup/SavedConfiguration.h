// The saved render-system configuration (ogre.cfg) held against the render system's own option
// list. The engine hands every saved value to the render system unchecked: an option it does not
// know throws from restoreConfig without naming the file, and a video mode no window can have ends
// in an X error, a crash or a window partly drawn once the window is created.
#pragma once

#include <OgreConfigFile.h>
#include <OgreString.h>

namespace Kestrin
{
    class SavedConfiguration
    {
    public:
        // Reads the file if it exists; without one the configuration dialog decides.
        explicit SavedConfiguration(const Ogre::String& path);

        // Before restoreConfig: every option saved for a loaded render system is one it knows.
        void checkOptionNames(Ogre::Root& root) const;
        // After restoreConfig: a saved windowed video mode is a size a window can have with this
        // driver. Any other value the render system does not offer is logged as a warning
        // naming file, option and value, and left to the render system, which falls back to the
        // nearest it has.
        void checkOptionValues(Ogre::RenderSystem& renderSystem) const;

    private:
        [[noreturn]] void refuse(const Ogre::String& section, const Ogre::String& problem) const;
        void checkWindowedVideoMode(const Ogre::String& section, const Ogre::String& mode) const;

        Ogre::String path;
        Ogre::ConfigFile file;
    };

    // Restores the configuration saved at path into root, checked before and after as above;
    // false if there is none the engine can use, which leaves the choice to the caller.
    bool restoreSavedConfiguration(Ogre::Root& root, const Ogre::String& path);
}
