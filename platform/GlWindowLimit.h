// OpenGL under GLX only: how large a window the driver can draw. A window beyond it opens, but
// the viewport stops at the driver's largest and the rest of the window is never drawn.
#pragma once

// The largest width and height, in pixels, that GL can draw into on the current X display: the
// driver's GL_MAX_VIEWPORT_DIMS, read through a context of its own, and never beyond what the X
// protocol carries (65535). Where no GL context can be made, that protocol limit alone.
struct GlWindowLimit
{
    unsigned long width;
    unsigned long height;
};

GlWindowLimit readGlWindowLimit();
