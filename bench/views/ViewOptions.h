// The command-line options of the view and the window that every benchmark program takes alike:
// --view fixed|whole|partial, --share S (partial only) and --window WxH.
#pragma once

#include "views/FieldView.h"

#include <optional>
#include <stdexcept>
#include <string>

struct WindowSize
{
    int width = 0;
    int height = 0;
};

struct ViewOptions
{
    ViewRequest view;
    bool shareGiven = false;
    // Nothing: the saved configuration's.
    std::optional<WindowSize> window;

    // Takes the option if it is one of these and returns true; throws ViewOptionError naming the
    // option and its limit for a value it cannot take.
    bool take(const std::string& option, const std::string& value);
    // Throws for options that do not go together: a share for a view that has none.
    void check() const;
};

class ViewOptionError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// "WxH" of at least 1x1 that this X display's GL draws in full; throws ViewOptionError naming
// option and the driver's limit.
WindowSize parseWindowSize(const std::string& option, const std::string& text);
