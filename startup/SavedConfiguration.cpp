#include "SavedConfiguration.h"

#include "FileKindCheck.h"

#include <OgreException.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <algorithm>
#include <regex>

namespace Ogre
{
    namespace
    {
        // Mesa's largest viewport; windows beyond it fail in the window system or the driver.
        const unsigned long largestWindowSide = 16384;

        template <typename Names> String listed(const Names& names)
        {
            String text;
            for (const String& name : names)
                text += (text.empty() ? "" : ", ") + name;
            return text;
        }

        StringVector optionNames(const ConfigOptionMap& options)
        {
            StringVector names;
            for (const auto& option : options)
                names.push_back(option.first);
            return names;
        }

        bool fullScreen(const ConfigOptionMap& options)
        {
            const auto option = options.find("Full Screen");
            return option != options.end() && option->second.currentValue == "Yes";
        }
    }

    SavedConfiguration::SavedConfiguration(const String& path) : path(path)
    {
        // Read as the engine reads it: key and value untrimmed.
        if (checkConfigFile(path))
            file.load(path, "\t:=", false);
    }

    void SavedConfiguration::checkOptionNames(Root& root) const
    {
        for (const auto& section : file.getSettingsBySection())
        {
            RenderSystem* renderSystem = root.getRenderSystemByName(section.first);
            if (!renderSystem)
                continue;
            const ConfigOptionMap& options = renderSystem->getConfigOptions();
            for (const auto& setting : section.second)
                if (options.find(setting.first) == options.end())
                    refuse(section.first, "has an option '" + setting.first +
                                              "' that this render system does not know (it knows " +
                                              listed(optionNames(options)) + ")");
        }
    }

    void SavedConfiguration::checkOptionValues(RenderSystem& renderSystem) const
    {
        const auto section = file.getSettingsBySection().find(renderSystem.getName());
        if (section == file.getSettingsBySection().end())
            return;
        const ConfigOptionMap& options = renderSystem.getConfigOptions();
        for (const auto& setting : section->second)
        {
            const ConfigOption& option = options.at(setting.first);
            const StringVector& values = option.possibleValues;
            // A window may have any size; only full-screen modes come from the display's list.
            if (option.name == "Video Mode" && !fullScreen(options))
                checkWindowedVideoMode(section->first, option.currentValue);
            else if (!values.empty() &&
                     std::find(values.begin(), values.end(), option.currentValue) == values.end())
                refuse(section->first, "sets " + option.name + "='" + option.currentValue +
                                           "', which this render system cannot take (it offers " +
                                           listed(values) + ")");
        }
    }

    void SavedConfiguration::checkWindowedVideoMode(const String& section, const String& mode) const
    {
        // The render system reads a number, a word and a number: "1280x720" leaves the height
        // unread, and a sign wraps round to a huge size.
        static const std::regex form(R"( *(\d+) +x +(\d+)( +@.*)? *)");
        std::smatch size;
        if (!std::regex_match(mode, size, form))
            refuse(section, "sets Video Mode='" + mode +
                                "', which is not a window size of the form 'WIDTH x HEIGHT' "
                                "(for example 1280 x 720)");
        for (const String& side : {size.str(1), size.str(2)})
            if (side.size() > 5 || std::stoul(side) < 1 || std::stoul(side) > largestWindowSide)
                refuse(section, "sets Video Mode='" + mode +
                                    "'; a window's width and height must each lie between 1 and " +
                                    std::to_string(largestWindowSide) + " pixels");
    }

    void SavedConfiguration::refuse(const String& section, const String& problem) const
    {
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                    "the saved configuration " + path + " [" + section + "] " + problem,
                    "SavedConfiguration");
    }
}
