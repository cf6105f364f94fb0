/*
 * Looks at what a path leads to before the engine opens it, and turns anything unsuitable into an
 * exception that names the path and what the engine wanted there. checkKind holds the common rule,
 * with links followed, and the configuration, log, Zip and resource checks differ in whether they
 * let an absent file or a character device pass. checkLocationFolder stands apart, since it wants
 * a folder that can be listed. checkResourceLocationFiles goes through the locations registered at
 * the time of the call, so it has to run after they are added.
 */
#include "FileKindCheck.h"

#include "FileTypeName.h"

#include <OgreArchive.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        namespace fs = std::filesystem;

        [[noreturn]] void refuse(const String& path, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, path + " " + reason, "FileKindCheck");
        }

        // The kind of what path names, links followed; throws unless it is a regular file or,
        // where absent is allowed, nothing. expected says what the engine takes from the file.
        fs::file_type checkKind(const String& path, const String& expected, bool absentAllowed,
                                bool deviceAllowed = false)
        {
            // Two error codes, so that looking at the link itself cannot overwrite the reason why
            // following it failed, which the message below quotes.
            std::error_code error, linkError;
            const fs::file_type type = fs::status(path, error).type();
            const bool link = fs::is_symlink(fs::symlink_status(path, linkError));
            switch (type)
            {
            case fs::file_type::regular:
                break;
            case fs::file_type::not_found:
                // status follows links and reports a dangling one as not found; only the link flag
                // tells it from a free name. It is refused even where absence is allowed.
                if (link)
                    refuse(path, "is a link to nothing; " + expected);
                if (!absentAllowed)
                    refuse(path, "no longer exists; " + expected);
                break;
            case fs::file_type::directory:
                refuse(path, "is a directory; " + expected);
            case fs::file_type::none:
                // This kind means that the look itself failed, for instance because a folder on
                // the way may not be searched.
                refuse(path, "cannot be looked at: " + error.message());
            case fs::file_type::character:
                if (deviceAllowed)
                    break;
                [[fallthrough]];
            default:
                refuse(path, "is not a regular file (" + String(link ? "a link to " : "") +
                                 fileTypeName(type) + "); " + expected);
            }
            return type;
        }
    }

    bool checkConfigFile(const String& path)
    {
        if (checkKind(path, "the engine expects a configuration file there", true) ==
            fs::file_type::not_found)
            return false;
        // Opening is tried only once the kind is known to be regular, since opening a pipe for
        // reading would wait for a writer.
        if (!std::ifstream(path))
            refuse(path, "cannot be read: " + String(std::strerror(errno)));
        return true;
    }

    void checkLogFile(const String& path)
    {
        const String expected = "the engine writes its log there";
        // A regular file or a free name needs no more; only a character device goes on to the
        // trial write.
        if (checkKind(path, expected, true, true) != fs::file_type::character)
            return;
        // A write of no bytes writes nothing, and fails as every write would on a device that
        // takes none, such as /dev/full; opening without waiting keeps one that would block on
        // opening from holding the program.
        const int device = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const bool written = device >= 0 && write(device, "", 0) == 0;
        // Saved before close, which may change errno. If open failed, this is its reason, as the
        // write was then not tried.
        const int reason = errno;
        if (device >= 0)
            close(device);
        if (!written)
            refuse(path, "leads to a character device that takes no writes (" +
                             String(std::strerror(reason)) + "); " + expected);
    }

    void checkLocationFolder(const String& path, const String& named)
    {
        std::error_code error;
        if (fs::status(path, error).type() == fs::file_type::not_found)
            OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND, named + " does not exist",
                        "checkLocationFolder");
        // Listing is the test of readability. It also refuses a path that is no folder, while an
        // empty folder passes. The constructor sets error afresh, so nothing is left in it from
        // the status call.
        const fs::directory_iterator entries(path, error);
        if (error)
            OGRE_EXCEPT(Exception::ERR_FILE_NOT_FOUND, named + " cannot be read: " + error.message(),
                        "checkLocationFolder");
    }

    void checkZipArchive(const String& path, const String& where)
    {
        // An absent archive passes, as the returned kind is not used; a link to nothing is still
        // refused.
        checkKind(path, "the engine reads it as the Zip archive of " + where, true);
    }

    void checkResourceLocationFiles()
    {
        ResourceGroupManager& resources = ResourceGroupManager::getSingleton();
        for (const String& group : resources.getResourceGroups())
            for (const ResourceGroupManager::ResourceLocation& location :
                 resources.getResourceLocationList(group))
            {
                Archive* archive = location.archive;
                if (archive->getType() != "FileSystem")
                    continue;
                const String expected = "the engine reads the files of the resource location '" +
                                        archive->getName() + "' (group '" + group + "')";
                // The second argument asks for files rather than folders, so subfolders do not
                // reach checkKind and get refused as directories.
                const FileInfoListPtr files = archive->listFileInfo(location.recursive, false);
                // The name was listed a moment ago, so absence is not allowed: a file that has
                // vanished since then is refused as no longer existing.
                for (const FileInfo& file : *files)
                    checkKind(archive->getName() + "/" + file.filename, expected, false);
            }
    }
}
