// What stands where the engine opens a file. Its configuration-file reader loops forever on a
// directory and blocks on a pipe, and takes a file it cannot read for a missing one; its log
// blocks on opening a pipe and loses every line on a device that refuses writes; its resource locations hand it their Zip archives and every entry of
// their folders, and a pipe or a device there (or a link to one, such as /dev/zero) blocks or never
// ends. Each file is looked at before the engine opens it.
#pragma once

#include <OgreString.h>

namespace Kestrin
{
    // False if nothing exists at path; throws, naming the file, if what is there is not a
    // readable regular file.
    bool checkConfigFile(const Ogre::String& path);

    // Throws, naming the file, if something other than a regular file or a character device
    // that takes writes (such as /dev/null) stands where the engine is to write its log.
    void checkLogFile(const Ogre::String& path);

    // Throws, naming the folder as named says, if a FileSystem resource location's folder does
    // not exist or cannot be read: the engine takes either without a word, and whatever the
    // folder was to hold would go missing later, far from the cause.
    void checkLocationFolder(const Ogre::String& path, const Ogre::String& named);

    // Throws, naming the file, if something other than a regular file stands where a Zip resource
    // location names its archive: the engine opens the archive as the location is added. where
    // says which location it is.
    void checkZipArchive(const Ogre::String& path, const Ogre::String& where);

    // Throws, naming the file and its location, unless every file that a FileSystem resource
    // location of any group offers the engine is a regular file.
    void checkResourceLocationFiles();
}
