#include "SavedConfiguration.h"

#include "FileKindCheck.h"
#include "GlWindowLimit.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <algorithm>
#include <optional>

namespace Ogre
{
    namespace
    {
        template <typename Names> String listed(const Names& names)
        {
            String text;
            for (const String& name : names)
                text += (text.empty() ? "" : ", ") + name;
            return text;
        }

        // The width and height digits of a video mode, read as the render system reads one: a
        // number, a word and a number, each after optional blanks, and whatever follows the
        // height left alone ("1280 x 720", "1280 x 720 @ 32-bit colour", "1280 x 720@32"). False
        // where that reading is not the size written: a minus (the render system wraps it round
        // to a huge size), a word with a digit in it or glued to the height ("1280x720" leaves
        // the height unread), a height that a glued character other than '@' continues ("7e2"
        // is read as 7). Read by hand: a recursive regular-expression matcher overflows the stack
        // on a long enough value.
        bool readWindowSize(const String& mode, String& width, String& height)
        {
            size_t at = 0;
            const auto take = [&](auto isPart) {
                const size_t from = at;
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
                if (at < mode.size() && mode[at] == '+')
                    ++at;
                return take(digit);
            };
            width = number();
            take(blank);
            if (width.empty() || take(wordPart).empty() || take(blank).empty())
                return false;
            height = number();
            return !height.empty() && (at == mode.size() || blank(mode[at]) || mode[at] == '@');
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
            // A window may have any size; only full-screen modes come from the display's list,
            // and the render system puts its nearest in place of any other.
            if (option.name == "Video Mode" && !fullScreen(options))
                checkWindowedVideoMode(section->first, option.currentValue);
            // A file saved on another machine holds values of its driver and display (FSAA 16,
            // another refresh rate): the render system takes the nearest it has, or ignores them.
            else if (!values.empty() &&
                     std::find(values.begin(), values.end(), setting.second) == values.end())
                LogManager::getSingleton().logWarning(
                    "the saved configuration " + path + " [" + section->first + "] sets " +
                    option.name + "='" + setting.second +
                    "', which this render system does not offer (it offers " + listed(values) +
                    "); starting with what the render system makes of it");
        }
    }

    void SavedConfiguration::checkWindowedVideoMode(const String& section, const String& mode) const
    {
        String widthDigits, heightDigits;
        if (!readWindowSize(mode, widthDigits, heightDigits))
            refuse(section, "sets Video Mode='" + mode +
                                "', which is not a window size of the form 'WIDTH x HEIGHT' "
                                "(for example 1280 x 720)");
        // Seven digits and more are beyond any window; 0 stands for them.
        const auto side = [](const String& digits) {
            return digits.size() <= 6 ? std::stoul(digits) : 0ul;
        };
        const unsigned long width = side(widthDigits), height = side(heightDigits);
        const std::optional<GlWindowLimit> limit = glWindowLimitBelow(width, height);
        if (limit)
            refuse(section, "sets Video Mode='" + mode + "'; this driver draws windows of 1 to " +
                                std::to_string(limit->width) + " pixels wide and 1 to " +
                                std::to_string(limit->height) + " pixels high");
    }

    void SavedConfiguration::refuse(const String& section, const String& problem) const
    {
        OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                    "the saved configuration " + path + " [" + section + "] " + problem,
                    "SavedConfiguration");
    }

    bool restoreSavedConfiguration(Root& root, const String& path)
    {
        const SavedConfiguration saved(path);
        saved.checkOptionNames(root);
        if (!root.restoreConfig())
            return false;
        saved.checkOptionValues(*root.getRenderSystem());
        return true;
    }
}
