// Entry point: one application, run once; any failure ends in the error box and a non-zero code.
#include "KestrinApp.h"
#include "WinApi.h"

#include <OgreException.h>

#include <exception>

namespace
{
    int reportFailure(const char* text)
    {
        MessageBoxA(nullptr, text, "An exception has occured!",
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return 1;
    }
}

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    KestrinApp app;
    try
    {
        app.run();
    }
    catch (const Ogre::Exception& e)
    {
        return reportFailure(e.getFullDescription().c_str());
    }
    // Input-library and standard failures carry their text in what().
    catch (const std::exception& e)
    {
        return reportFailure(e.what());
    }
    catch (...)
    {
        return reportFailure("Unknown exception");
    }
    return 0;
}
