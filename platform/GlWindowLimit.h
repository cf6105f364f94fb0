// OpenGL under GLX only: how large a window the driver can draw. A window beyond it opens, but
// the viewport stops at the driver's largest and the rest of the window is never drawn.
#pragma once

#include <optional>

// The largest width and height, in pixels, that GL can draw into on the current X display: the
// driver's GL_MAX_VIEWPORT_DIMS, read through a context of its own, and never beyond what the X
// protocol carries (65535). Where no GL context can be made, or the display cannot be opened,
// that protocol limit alone.
struct GlWindowLimit
{
    unsigned long width;
    unsigned long height;
};

// The limit, if a window of width x height lies beyond it (a side of 0 always does); nothing if
// GL draws all of it. A
// context costs tens of milliseconds under a software rasteriser, so a window no larger than the
// X screen, which GL must always draw in full, is answered without one.
std::optional<GlWindowLimit> glWindowLimitBelow(unsigned long width, unsigned long height);
