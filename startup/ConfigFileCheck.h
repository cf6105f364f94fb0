// The engine's configuration-file reader loops forever on a directory and blocks on a pipe, and
// takes a file it cannot read for a missing one; each file is looked at before the engine reads it.
#pragma once

#include <OgreString.h>

namespace Ogre
{
    // False if nothing exists at path; throws, naming the file, if what is there is not a
    // readable regular file.
    bool checkConfigFile(const String& path);
}
