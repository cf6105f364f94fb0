// A render target's picture saved as a numbered PNG file that is complete or absent and never takes
// the place of anything already in the folder.
#pragma once

#include <OgrePrerequisites.h>
#include <OgreString.h>

namespace Kestrin
{
    // Saves target's contents as prefix + number + ".png" in the working directory and returns that
    // name. number is raised first, then past every name that a directory entry holds (a file of
    // any mode, a folder, a link whether it leads anywhere or not), also one taken while the picture
    // is being written; it keeps the last number tried. The file appears only once all its bytes are
    // on disk, and nothing is written through a link. A failure throws an engine exception naming
    // the file.
    Ogre::String writeScreenshotFile(Ogre::RenderTarget& target, const Ogre::String& prefix,
                                     unsigned int& number);

    // Removes the hidden partial files that a run ended mid-screenshot left in the working
    // directory, those of prefix + number + ".png" names only.
    void removeAbandonedScreenshots(const Ogre::String& prefix);
}
