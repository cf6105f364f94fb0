/*
 * Opens a connection to the X server that DISPLAY names and holds it for the object's lifetime,
 * throwing with the reason if none can be opened.
 */
#include "DisplayCheck.h"

#include <OgreException.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace Ogre
{
    DisplayCheck::DisplayCheck() : display(XOpenDisplay(nullptr))
    {
        if (display)
            return;
        const char* name = std::getenv("DISPLAY");
        const String which = name ? "cannot open X display '" + String(name) + "'"
                                  : String("cannot open X display: DISPLAY is not set");
        OGRE_EXCEPT(Exception::ERR_RENDERINGAPI_ERROR,
                    which + "; run the program under Xvfb, or use scripts/run.sh, which falls back "
                            "to the benchmark under Xvfb",
                    "DisplayCheck");
    }

    DisplayCheck::~DisplayCheck()
    {
        // A constructor that throws leaves no object to destroy, so display is never null here.
        XCloseDisplay(display);
    }
}
