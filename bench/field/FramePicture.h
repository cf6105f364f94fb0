// The last frame of a benchmark run as a PNG file.
#pragma once

#include <OgreRenderTarget.h>

#include <string>

// Encodes what target shows and writes it whole to path (OutputFiles.h): a picture cut short by a
// full disk is never left there. Throws naming the file.
void writeFramePicture(Ogre::RenderTarget& target, const std::string& path);
