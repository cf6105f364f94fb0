// Under a file-size limit (ulimit -f) a write past it fails with EFBIG; the engine's log stream
// then drops every later line without a word, and the log of the run is incomplete.
#pragma once

#include <OgreString.h>

namespace Kestrin
{
    // Throws, naming the log and the limit, if the log file has reached the file-size limit.
    void checkLogBelowFileSizeLimit(const Ogre::String& logFile);
}
