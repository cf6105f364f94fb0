// The test's X display as a user sees it: top-level windows by title, what they show, and
// whether some client holds the keyboard.
#pragma once

#include "RgbImage.h"

#include <string>

typedef struct _XDisplay Display;

class Desktop
{
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // A mapped top-level window with exactly this title, or 0.
    unsigned long findWindow(const std::string& title) const;
    RgbImage capture(unsigned long window) const;
    // Where the window lies, in screen coordinates, and how wide the screen is.
    Rect geometry(unsigned long window) const;
    int screenWidth() const;
    // True while another client grabs the keyboard: key presses then reach only that client.
    bool keyboardGrabbedElsewhere() const;
    // Centre, in screen coordinates, of the left one of two equal buttons standing side by side
    // somewhere inside the window; false if there is no such pair.
    bool leftOfButtonPair(unsigned long window, int& x, int& y) const;

private:
    Display* display;
};
