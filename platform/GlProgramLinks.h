// OpenGL only: the driver's own record of the program objects a GL render system made. The
// render systems keep those objects to themselves, and a failed link shows nowhere else.
#pragma once

#include <string>

struct GlProgramLinks
{
    // Whether the context has a program in use: after a pass's programs are bound, false means
    // their link failed and the fixed-function pipeline would draw.
    bool programInUse = false;
    // The linker's messages of every program object whose link failed, each on a line of its own.
    std::string failedLinkMessages;
};

// Reads the current GL context; call it with the render system's context current.
GlProgramLinks readGlProgramLinks();
