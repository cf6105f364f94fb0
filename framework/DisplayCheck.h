// The render systems draw through an X server. Without one they fail inside their plug-in while the
// root is being built, so the display is looked for first and its absence explained.
#pragma once

namespace Ogre
{
    // Throws, naming the display (or saying that none is set), if no X server answers there.
    void requireDisplay();
}
