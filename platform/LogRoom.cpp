/*
 * Compares the log's size on disk with the process's soft file-size limit and throws an Ogre
 * exception once the size has reached it.
 */
#include "LogRoom.h"

#include <OgreException.h>
#include <OgreStringConverter.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace Kestrin
{
    using namespace Ogre;

    void checkLogBelowFileSizeLimit(const String& logFile)
    {
        rlimit limit{};
        struct stat status{};
        // No limit, or a failed query of limit or file, passes; under a limit of 1024 bytes, 1023
        // pass and 1024 throw.
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
            stat(logFile.c_str(), &status) != 0 || rlim_t(status.st_size) < limit.rlim_cur)
            return;
        OGRE_EXCEPT(Exception::ERR_CANNOT_WRITE_TO_FILE,
                    "the engine's log " + logFile + " stopped at the file-size limit of " +
                        StringConverter::toString(size_t(limit.rlim_cur)) +
                        " bytes (ulimit -f): " + std::strerror(EFBIG),
                    "checkLogBelowFileSizeLimit");
    }
}
