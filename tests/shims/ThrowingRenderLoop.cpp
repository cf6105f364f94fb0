// Preloaded into a program, the engine's render loop throws at once instead of rendering: with
// KESTRIN_RENDER_LOOP_THROWS=standard a std::exception, with =other something that is none.
#include <OgreRoot.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

void Ogre::Root::startRendering()
{
    const char* kind = std::getenv("KESTRIN_RENDER_LOOP_THROWS");
    if (kind && std::strcmp(kind, "standard") == 0)
        throw std::runtime_error("a standard exception out of the render loop");
    throw 42;
}
