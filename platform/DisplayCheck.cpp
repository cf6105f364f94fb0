/*
 * Opens an Xlib connection in the constructor and closes it in the destructor, turning a failed
 * open into an Ogre exception that says which display was tried.
 */
#include "DisplayCheck.h"

#include <OgreException.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace Kestrin
{
    using namespace Ogre;

    DisplayCheck::DisplayCheck() : display(XOpenDisplay(nullptr))
    {
        if (display)
            return;
        const char* name = std::getenv("DISPLAY");
        const String which = name ? "cannot open X display '" + String(name) + "'"
                                  : String("cannot open X display: DISPLAY is not set");
        OGRE_EXCEPT(Exception::ERR_RENDERINGAPI_ERROR,
                    which + "; start the program on an X display, for example under Xvfb "
                            "(xvfb-run)",
                    "DisplayCheck");
    }

    DisplayCheck::~DisplayCheck()
    {
        // Never null here: a constructor that throws leaves no object to destroy.
        XCloseDisplay(display);
    }
}
