// The options every benchmark program takes alike: the field's side, the view and the window,
// the run's length, the roll's fixed step and the outputs. Checked before the program starts
// drawing, so that a bad request costs nothing.
#pragma once

#include "FieldLayout.h"
#include "run/CommandLine.h"
#include "views/ViewOptions.h"

#include <string>

struct CommonOptions
{
    int side = FieldLayout::side;
    int warmupFrames = 30;
    int measuredFrames = 300;
    // Seconds each frame rolls the cubes by in place of the frame's own time; 0 for its own.
    double frameStep = 0;
    // Where the camera looks from, and the window's size.
    ViewOptions views;
    // Empty: no record file, no screenshot.
    std::string jsonPath;
    std::string screenshotPath;
    bool helpRequested = false;
};

// The table of these options, taking their values into options.
OptionTable commonOptionTable(CommonOptions& options);

// What the table cannot check an option at a time: the view's options together, and the outputs
// (a PNG name, files that can be written, not one file twice). Throws UsageError.
void checkCommonOptions(const CommonOptions& options);
