// Asks a window to close the way a window manager's close button does: close-window <window id>.
#include "X11Events.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: close-window <window id>\n");
        return 2;
    }
    X11Events::requestClose(std::strtoul(argv[1], nullptr, 0));
    return 0;
}
