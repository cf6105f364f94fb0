// Creating the root and its plug-ins. The engine's root loads its plug-ins inside its constructor:
// a plug-in that fails there is unloaded before its exception reaches anyone, and that exception's
// type name and file point into the unloaded library. Here the plug-ins load into a root that
// already exists, one at a time, each library checked for the entry points the root will call,
// and a failure is described while the plug-in that raised it is still loaded.
#pragma once

#include <OgreString.h>

namespace Ogre
{
    class Root;
}

namespace Kestrin
{
    // A root with the plug-ins of pluginsFile and at least one render system among them; throws,
    // naming the file, the plug-in folder and the plug-in at fault, otherwise, and also if the log
    // file is not one the engine can open without waiting.
    Ogre::Root* createRootWithPlugins(const Ogre::String& pluginsFile, const Ogre::String& configFile,
                                      const Ogre::String& logFile);
}
