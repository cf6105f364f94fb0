#include "RenderWindowCreation.h"

#include <Bites/OgreWindowEventUtilities.h>
#include <OgreRoot.h>

namespace Kestrin
{
    using namespace Ogre;

    RenderWindow* createRenderWindow(Root& root)
    {
        RenderWindow* window = root.initialise(true, "OGRE Render Window", BLANKSTRING);
        // The engine's loop no longer dispatches window events itself; the window must be known to
        // the pump that the frame listener runs every frame.
        OgreBites::WindowEventUtilities::_addRenderWindow(window);
        return window;
    }
}
