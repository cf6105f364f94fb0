// An engine plug-in library whose start fails: dllStartPlugin throws an engine exception before it
// installs anything, so dllStopPlugin has nothing to undo.
#include <OgreException.h>

extern "C" void dllStartPlugin()
{
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "the start-failing test plug-in refuses to start",
                "dllStartPlugin");
}

extern "C" void dllStopPlugin()
{
}
