/*
 * Finds the window size in a saved configuration in one pass over its lines. Lines before the
 * first section name the render system, and the section of that name supplies the mode, which is
 * then split and checked as a window size. Failures on the way are rethrown as runtime_error with
 * the file's name.
 */
#include "rawgl/SavedVideoMode.h"

#include "VideoModeSize.h"
#include "rawgl/MediaFile.h"

#include <sstream>
#include <stdexcept>

namespace
{
    // As the engine reads its configuration: "key=value", sections in brackets.
    bool setting(const std::string& line, const std::string& key, std::string& value)
    {
        // The match is exact from the first character, so spaces before the key or the equals sign
        // make it fail, and value is then left untouched.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            return false;
        value = line.substr(key.size() + 1);
        return true;
    }
}

WindowSize savedVideoMode(const std::string& path)
{
    std::istringstream in;
    try
    {
        in.str(readMediaFile(path, "the window size"));
    }
    catch (const std::runtime_error& e)
    {
        throw std::runtime_error(std::string(e.what()) + "; copy the stage directory's " + path +
                                 ", or give --window WxH");
    }
    std::string line, renderSystem, section, mode;
    while (std::getline(in, line))
    {
        // getline leaves the carriage return of a CRLF file, which would hide a closing bracket or
        // end up in a value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The render system must be known before its section is reached, as the file is read only
        // once. The first non-empty mode in that section wins.
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            section = line.substr(1, line.size() - 2);
        else if (section.empty())
            setting(line, "Render System", renderSystem);
        else if (section == renderSystem && mode.empty())
            setting(line, "Video Mode", mode);
    }
    if (mode.empty())
        throw std::runtime_error("the saved configuration " + path + " sets no Video Mode for its Render System '" +
                                 renderSystem + "'");
    // Read as the engine's programs read it; eight digits and more are beyond any window size.
    std::string width, height;
    if (!readVideoModeSize(mode, width, height) || width.size() > 7 || height.size() > 7)
        throw std::runtime_error("the saved configuration " + path + " [" + renderSystem + "] sets Video Mode='" +
                                 mode + "', which is not a window size of the form 'WIDTH x HEIGHT'");
    try
    {
        return parseWindowSize(path + " Video Mode", width + "x" + height);
    }
    catch (const ViewOptionError& e)
    {
        throw std::runtime_error(std::string("the saved configuration ") + e.what());
    }
}
