/*
 * Asks for the kind of what path leads to first and tries to open it only if it is a regular file,
 * so that a pipe is refused without being opened.
 */
#include "ConfigFileCheck.h"

#include <OgreException.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Ogre
{
    namespace
    {
        [[noreturn]] void refuse(const String& path, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS, path + " " + reason, "checkConfigFile");
        }
    }

    bool checkConfigFile(const String& path)
    {
        namespace fs = std::filesystem;
        // With an error code given, status reports failure as file_type::none instead of throwing
        // its own exception.
        std::error_code error;
        switch (fs::status(path, error).type())
        {
        case fs::file_type::not_found:
            return false;
        case fs::file_type::regular:
            break;
        case fs::file_type::directory:
            // refuse never returns, so this case cannot run into the next.
            refuse(path, "is a directory; the engine expects a configuration file there");
        case fs::file_type::none:
            refuse(path, "cannot be looked at: " + error.message());
        default:
            refuse(path, "is not a regular file; the engine expects a configuration file there");
        }
        if (!std::ifstream(path))
            refuse(path, "cannot be read: " + String(std::strerror(errno)));
        return true;
    }
}
