// The error box's text laid out for the screen it appears on: no line wider, no more lines than
// the screen holds. The box alone is laid out; standard error keeps the text as it came.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct TextArea
{
    int width;  // in the units of the measure
    int lines;
};

// Width of one line of UTF-8 text.
using TextMeasure = std::function<int(const std::string&)>;

// The most characters a box shows: more than any screen's box holds, few enough to be laid out
// at once. Breaking lines takes time that grows with the square of a text's length.
constexpr std::size_t largestShownText = 10000;

// Breaks lines at spaces, and words that are too long anywhere between two characters; existing
// line breaks stay. A text of more than largestShownText characters, and then one that needs more
// lines than the area holds, loses its middle to a note, so that the start (what failed) and the
// end (where) remain.
std::string layOutText(const std::string& text, const TextArea& area, const TextMeasure& widthOf);
