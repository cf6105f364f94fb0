/*
 * Picks the width and height out of a video mode text by moving one position forward through it,
 * run by run.
 */
#include "VideoModeSize.h"

bool readVideoModeSize(const std::string& mode, std::string& width, std::string& height)
{
    std::size_t at = 0;
    const auto take = [&](auto isPart) {
        const std::size_t from = at;
        while (at < mode.size() && isPart(mode[at]))
            ++at;
        return mode.substr(from, at - from);
    };
    // What the render system's stream skips: blank, tab, line ends, vertical tab, form feed.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto wordPart = [&](char c) { return !blank(c) && !digit(c); };
    const auto number = [&]() {
        take(blank);
        // A plus is passed over but a minus is not, so "-720" yields no digits and fails.
        if (at < mode.size() && mode[at] == '+')
            ++at;
        return take(digit);
    };
    width = number();
    take(blank);
    // "1280x720" fails here: "x" is the word, but no blank follows it.
    if (width.empty() || take(wordPart).empty() || take(blank).empty())
        return false;
    height = number();
    return !height.empty() && (at == mode.size() || blank(mode[at]) || mode[at] == '@');
}
