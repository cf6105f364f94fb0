#include "BoxScreen.h"

#include "TextLayout.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace
{
    // The font name SDL 2's X11 message box makes its font set of.
    const char* const boxFont = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";

    // A font set draws ASCII with the first font of that name in ISO 8859-1, in the C locale and
    // in UTF-8 locales alike.
    XFontStruct* loadAsciiFont(Display* display)
    {
        const std::string encoding = "-iso8859-1";
        int count = 0;
        char** names = XListFonts(display, boxFont, 1000, &count);
        XFontStruct* font = nullptr;
        for (int i = 0; i < count && !font; ++i)
        {
            const std::string name = names[i];
            if (name.size() > encoding.size() &&
                name.compare(name.size() - encoding.size(), encoding.size(), encoding) == 0)
                font = XLoadQueryFont(display, names[i]);
        }
        if (names)
            XFreeFontNames(names);
        return font;
    }

    // ASCII is measured glyph by glyph. Other characters come from other fonts of the set; each
    // counts as two of the widest glyphs, the width of a wide East Asian character.
    int widthOf(XFontStruct* font, const std::string& line)
    {
        int width = 0;
        std::size_t asciiStart = 0;
        for (std::size_t at = 0; at < line.size(); ++at)
        {
            const unsigned char c = static_cast<unsigned char>(line[at]);
            if (c < 0x80)
                continue;
            width += XTextWidth(font, line.data() + asciiStart, int(at - asciiStart));
            if ((c & 0xC0) != 0x80)
                width += 2 * font->max_bounds.width;
            asciiStart = at + 1;
        }
        return width + XTextWidth(font, line.data() + asciiStart, int(line.size() - asciiStart));
    }

    // A fifth of the screen is left to the frame, the button and the space around the box.
    TextArea textArea(Display* display, XFontStruct* font)
    {
        const int screen = DefaultScreen(display);
        const int lineHeight = font->ascent + font->descent + 4;
        return {DisplayWidth(display, screen) * 4 / 5,
                DisplayHeight(display, screen) * 4 / 5 / lineHeight};
    }
}

BoxText fitToScreen(const std::string& text)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
    {
        const std::string name = XDisplayName(nullptr);
        return {text, name.empty() ? "no X display is named (DISPLAY is not set)"
                                   : "cannot open the X display \"" + name + "\""};
    }
    const auto freeFont = [&](XFontStruct* font) { XFreeFont(display.get(), font); };
    const std::unique_ptr<XFontStruct, decltype(freeFont)> font(
        loadAsciiFont(display.get()), freeFont);
    if (!font)
        return {text, std::string("the X server has no font matching \"") + boxFont +
                          "\" in ISO 8859-1 (package xfonts-base provides the core X fonts)"};
    const auto measure = [&](const std::string& line) { return widthOf(font.get(), line); };
    return {layOutText(text, textArea(display.get(), font.get()), measure), ""};
}
