// The one render window of an application, made from the render system's configuration as it
// stands, whether restored, chosen in the dialog or set by the program.
#pragma once

#include <OgrePrerequisites.h>

namespace Kestrin
{
    // The window the root creates automatically, titled "OGRE Render Window" and known to the
    // window-event pump. The application's teardown takes it from the pump again.
    Ogre::RenderWindow* createRenderWindow(Ogre::Root& root);
}
