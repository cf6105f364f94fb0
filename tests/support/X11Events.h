// What a window manager or a user does to a window, sent through an X connection of the test's
// own; a render window sees it at its next window-event pump.
#pragma once

namespace X11Events
{
    void requestClose(unsigned long window);
    void resize(unsigned long window, unsigned int width, unsigned int height);
}
