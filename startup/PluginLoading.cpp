#include "PluginLoading.h"

#include "ConfigFileCheck.h"

#include <OgreConfigFile.h>
#include <OgreException.h>
#include <OgreFileSystemLayer.h>
#include <OgreRoot.h>

#include <cstdlib>
#include <memory>

namespace Ogre
{
    namespace
    {
        // The engine's own reading of the plug-in list is protected; a derived class may name it.
        struct PluginListReader : Root
        {
            static void load(Root& root, const String& pluginsFile)
            {
                (root.*&PluginListReader::loadPlugins)(pluginsFile);
            }
        };

        // The folder the engine takes the plug-ins from, for messages: the environment's
        // OGRE_PLUGIN_DIR wins over the file's PluginFolder, as in the engine.
        String pluginFolder(const String& pluginsFile)
        {
            if (const char* fromEnvironment = std::getenv("OGRE_PLUGIN_DIR"))
                return fromEnvironment;
            ConfigFile config;
            config.load(pluginsFile);
            return FileSystemLayer::resolveBundlePath(config.getSetting("PluginFolder"));
        }

        String describeFolder(const String& folder)
        {
            return folder.empty() ? String("no plug-in folder set: PluginFolder=")
                                  : "plug-in folder '" + folder + "'";
        }
    }

    Root* createRootWithPlugins(const String& pluginsFile, const String& configFile,
                                const String& logFile)
    {
        std::unique_ptr<Root> root(new Root(BLANKSTRING, configFile, logFile));
        if (!checkConfigFile(pluginsFile))
            OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND,
                        pluginsFile + " not found; it names the plug-in folder (PluginFolder=) "
                                      "and the render system to load (Plugin=RenderSystem_GL)",
                        "createRootWithPlugins");
        try
        {
            PluginListReader::load(*root, pluginsFile);
        }
        catch (const Exception& e)
        {
            OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR,
                        "a plug-in of " + pluginsFile + " (" +
                            describeFolder(pluginFolder(pluginsFile)) +
                            ") failed to load: " + e.getFullDescription(),
                        "createRootWithPlugins");
        }
        if (root->getAvailableRenderers().empty())
            OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND,
                        pluginsFile + " loads no render system (" +
                            describeFolder(pluginFolder(pluginsFile)) +
                            "); list one, for example Plugin=RenderSystem_GL",
                        "createRootWithPlugins");
        return root.release();
    }
}
