/*
 * Builds an engine root that loads nothing by itself, then hands it the libraries of the plug-in
 * list one at a time. createRootWithPlugins checks the log path, constructs the root, reads the
 * list into a PluginList and, for each entry, lets checkIsPlugin look at the library before the
 * root's loadPlugin starts it. The root has to exist first, because the library manager that
 * checkIsPlugin uses lives in it. Until the last line a unique_ptr owns the root, so a throw after
 * its construction also destroys it and what it loaded.
 */
#include "PluginLoading.h"

#include "FileKindCheck.h"

#include <OgreConfigFile.h>
#include <OgreDynLib.h>
#include <OgreDynLibManager.h>
#include <OgreException.h>
#include <OgreFileSystemLayer.h>
#include <OgreRoot.h>

#include <cstdlib>
#include <memory>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        struct PluginList
        {
            // As the engine reads it: the environment's OGRE_PLUGIN_DIR wins over the file's
            // PluginFolder.
            String folder;
            StringVector plugins;

            // A missing PluginFolder leaves folder empty and a missing Plugin leaves plugins
            // empty. Neither throws here; a list without plug-ins fails later, at the renderer
            // test in createRootWithPlugins.
            explicit PluginList(const String& pluginsFile)
            {
                ConfigFile config;
                config.load(pluginsFile);
                const char* fromEnvironment = std::getenv("OGRE_PLUGIN_DIR");
                folder = fromEnvironment
                             ? String(fromEnvironment)
                             : FileSystemLayer::resolveBundlePath(config.getSetting("PluginFolder"));
                plugins = config.getMultiSetting("Plugin");
            }

            String path(const String& plugin) const
            {
                // The empty test must come first, since back() on an empty string is undefined. An
                // empty folder gives the bare name; '/opt/plugins' and 'RenderSystem_GL' give
                // '/opt/plugins/RenderSystem_GL'.
                if (folder.empty() || folder.back() == '/')
                    return folder + plugin;
                return folder + "/" + plugin;
            }

            String describeFolder() const
            {
                return folder.empty() ? String("no plug-in folder set: PluginFolder=")
                                      : "plug-in folder '" + folder + "'";
            }
        };

        // The root calls a plug-in library's dllStopPlugin unchecked when it unloads its plug-ins,
        // and keeps a library without dllStartPlugin on its list: its destructor would call
        // through a null pointer. The library is loaded through the engine's library manager,
        // where the root's loadPlugin then finds it, and unloaded again if it is no plug-in.
        void checkIsPlugin(const String& path)
        {
            DynLib* library = DynLibManager::getSingleton().load(path);
            for (const char* entry : {"dllStartPlugin", "dllStopPlugin"})
                if (!library->getSymbol(entry))
                {
                    // The message below uses path and entry, not library, which is gone after the
                    // unload.
                    DynLibManager::getSingleton().unload(library);
                    OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                                path + " is not an engine plug-in: it has no " + entry +
                                    " function",
                                "createRootWithPlugins");
                }
        }
    }

    Root* createRootWithPlugins(const String& pluginsFile, const String& configFile,
                                const String& logFile)
    {
        // Has to run before the root's constructor, which opens the log.
        checkLogFile(logFile);
        // The blank first argument is the name of the plug-in list: with it the constructor loads
        // no plug-ins.
        std::unique_ptr<Root> root(new Root(BLANKSTRING, configFile, logFile));
        if (!checkConfigFile(pluginsFile))
            OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND,
                        pluginsFile + " not found; it names the plug-in folder (PluginFolder=) "
                                      "and the render system to load (Plugin=RenderSystem_GL)",
                        "createRootWithPlugins");
        const PluginList list(pluginsFile);
        for (const String& plugin : list.plugins)
        {
            try
            {
                checkIsPlugin(list.path(plugin));
                root->loadPlugin(list.path(plugin));
            }
            catch (const Exception& e)
            {
                OGRE_EXCEPT(Exception::ERR_INTERNAL_ERROR,
                            "the plug-in " + plugin + " of " + pluginsFile + " (" +
                                list.describeFolder() + ") failed to load: " +
                                e.getFullDescription(),
                            "createRootWithPlugins");
            }
        }
        // Plug-ins register their render systems as they load, so a list of codecs alone passes
        // the loop and ends here.
        if (root->getAvailableRenderers().empty())
            OGRE_EXCEPT(Exception::ERR_ITEM_NOT_FOUND,
                        pluginsFile + " loads no render system (" + list.describeFolder() +
                            "); list one, for example Plugin=RenderSystem_GL",
                        "createRootWithPlugins");
        return root.release();
    }
}
