/*
 * Reads the target's pixels into an image of the same size, encodes it in memory and passes the
 * finished bytes on for writing.
 */
#include "field/FramePicture.h"

#include "records/OutputFiles.h"

#include <OgreDataStream.h>
#include <OgreImage.h>

void writeFramePicture(Ogre::RenderTarget& target, const std::string& path)
{
    Ogre::Image image(target.suggestPixelFormat(), target.getWidth(), target.getHeight());
    target.copyContentsToMemory(Ogre::Box(0, 0, target.getWidth(), target.getHeight()), image.getPixelBox());
    publishOutput("the screenshot", path, image.encode("png")->getAsString());
}
