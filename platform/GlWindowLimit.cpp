/*
 * Decides whether a window size exceeds what can be drawn, returning the limit only if it does.
 * Sizes that fit the X screen are answered at once; for others a temporary GLX context is made on
 * a private connection and asked for its largest viewport, with the protocol limit as the
 * fallback.
 */
#include "GlWindowLimit.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace
{
    // The X protocol carries a window's sides in 16 bits; Xlib drops the bits above.
    const unsigned long largestXWindowSide = 65535;
    const GlWindowLimit protocolOnly{largestXWindowSide, largestXWindowSide};

    // A failed GLX request means no limit can be read, not the end of the program.
    int ignoreError(Display*, XErrorEvent*) { return 0; }

    GlWindowLimit readThrough(Display* display, GLXFBConfig config)
    {
        GlWindowLimit limit = protocolOnly;
        // One pixel is enough: the surface exists only so that the context can be made current.
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        const GLXPbuffer surface = glXCreatePbuffer(display, config, size);
        const GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
        if (surface && context && glXMakeContextCurrent(display, surface, surface, context))
        {
            GLint dimensions[2] = {0, 0};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
            // Dimensions left at zero by a failed query keep the protocol limit.
            if (dimensions[0] > 0 && dimensions[1] > 0)
                limit = {std::min<unsigned long>(dimensions[0], largestXWindowSide),
                         std::min<unsigned long>(dimensions[1], largestXWindowSide)};
            // Released before both are destroyed; the calling thread is left with no current
            // context.
            glXMakeContextCurrent(display, None, None, nullptr);
        }
        if (context)
            glXDestroyContext(display, context);
        if (surface)
            glXDestroyPbuffer(display, surface);
        return limit;
    }
}

std::optional<GlWindowLimit> glWindowLimitBelow(unsigned long width, unsigned long height)
{
    const bool someSide = width >= 1 && height >= 1;
    Display* display = XOpenDisplay(nullptr);
    // Without a display nothing but the protocol limits a size; creating the window then fails
    // and names the display.
    if (!display)
        return someSide && width <= protocolOnly.width && height <= protocolOnly.height
                   ? std::nullopt
                   : std::optional<GlWindowLimit>(protocolOnly);
    const int screen = DefaultScreen(display);
    if (someSide && width <= static_cast<unsigned long>(DisplayWidth(display, screen)) &&
        height <= static_cast<unsigned long>(DisplayHeight(display, screen)))
    {
        XCloseDisplay(display);
        return std::nullopt;
    }
    // Xlib's error handler is process-wide and errors arrive late, so the queue is flushed before
    // the swap and again before the old handler returns.
    XSync(display, False);
    const auto previousHandler = XSetErrorHandler(ignoreError);
    const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
    const GlWindowLimit limit = configs && count > 0 ? readThrough(display, configs[0]) : protocolOnly;
    if (configs)
        XFree(configs);
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    // Both sides must fit: with a limit of 16384 x 16384, a window of 20000 x 1000 gets the limit
    // back.
    if (someSide && width <= limit.width && height <= limit.height)
        return std::nullopt;
    return limit;
}
