// The render systems draw through an X server. Without one they fail inside their plug-in while the
// root is being built, so the display is looked for first and its absence explained.
#pragma once

struct _XDisplay;

namespace Kestrin
{
    // A connection to the display, held while the render system opens its own: a server started
    // without -noreset resets when its last client leaves, and a connection tried meanwhile fails.
    class DisplayCheck
    {
    public:
        // Throws, naming the display (or saying that none is set), if no X server answers there.
        DisplayCheck();
        ~DisplayCheck();
        DisplayCheck(const DisplayCheck&) = delete;
        DisplayCheck& operator=(const DisplayCheck&) = delete;

    private:
        _XDisplay* display;
    };
}
