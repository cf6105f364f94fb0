// The X screen that SDL's simple message box appears on, measured with the core font that box
// asks for, so that the text can be laid out before the box is shown.
#pragma once

#include <string>

struct BoxText
{
    std::string text;     // laid out for the screen; as given if the screen could not be measured
    std::string problem;  // empty, or what stands in the box's way (no display, no font)
};

// Opens the display named by DISPLAY for the time of the call.
BoxText fitToScreen(const std::string& text);
