/*
 * Checks a saved render-system configuration on both sides of the engine's own restoring of it.
 * restoreSavedConfiguration runs the sequence: the constructor reads the file, checkOptionNames
 * compares its keys with the options of the loaded render systems, the engine's restoreConfig
 * applies the values, and checkOptionValues judges the outcome. The second check relies on the
 * first, because it looks up each saved key without testing for its absence. Problems that must
 * stop start-up go through refuse, which throws; the others become log warnings.
 */
#include "SavedConfiguration.h"

#include "FileKindCheck.h"
#include "GlWindowLimit.h"
#include "VideoModeSize.h"

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <algorithm>
#include <optional>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        // Puts commas between the names and none at the end: 'No' and 'Yes' give 'No, Yes', and no
        // names give an empty text.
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

        // A missing option and a value such as 'Maybe' both count as windowed.
        bool fullScreen(const ConfigOptionMap& options)
        {
            const auto option = options.find("Full Screen");
            return option != options.end() && option->second.currentValue == "Yes";
        }
    }

    // Without a file the section map stays empty, so both checks pass without a word.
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
            // Null for a section that names no loaded render system, such as the nameless one at
            // the head of the file; its settings are not checked.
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
            // at() throws for an unknown key, so checkOptionNames must have passed first. The
            // window check below reads currentValue, what the render system holds now; the warning
            // compares setting.second, the text in the file, because the render system may already
            // have replaced it.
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
        if (!readVideoModeSize(mode, widthDigits, heightDigits))
            refuse(section, "sets Video Mode='" + mode +
                                "', which is not a window size of the form 'WIDTH x HEIGHT' "
                                "(for example 1280 x 720)");
        // Seven digits and more are beyond any window; 0 stands for them.
        const auto side = [](const String& digits) {
            // The length test keeps stoul from overflowing: '999999' is converted, '1000000'
            // becomes 0. Zero lies below the smallest side of 1, so glWindowLimitBelow answers it
            // with the limit to print.
            return digits.size() <= 6 ? std::stoul(digits) : 0ul;
        };
        const unsigned long width = side(widthDigits), height = side(heightDigits);
        // Empty when the size fits; otherwise it holds the largest sides, for the message.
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
        // Once restoreConfig has returned true a render system is selected, so the pointer can be
        // dereferenced.
        saved.checkOptionValues(*root.getRenderSystem());
        return true;
    }
}
