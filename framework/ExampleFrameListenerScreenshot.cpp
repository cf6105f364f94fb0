/*
 * Turns a render target's picture into PNG bytes in memory and hands them to writeNewFile under
 * the next free numbered name. The picture is read and encoded once; if the name is lost in the
 * meantime, only the name search is repeated with the same bytes. The caller's number runs through
 * that search by reference, so a later call goes on from there. The clean-up recognises leftovers
 * by the same name pattern that the search produces.
 */
#include "ExampleFrameListenerScreenshot.h"

#include "NewFile.h"

#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgreRenderTarget.h>
#include <OgreString.h>
#include <OgreStringConverter.h>

#include <filesystem>
#include <system_error>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        [[noreturn]] void fail(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_CANNOT_WRITE_TO_FILE,
                        "cannot save screenshot '" + name + "': " + reason, "writeScreenshotFile");
        }

        // The link itself, because a link names an entry of its own even when it leads nowhere.
        bool isTaken(const String& name)
        {
            std::error_code error;
            const auto entry = std::filesystem::symlink_status(name, error);
            // Tested before error, because a missing entry may set error as well. Other errors
            // must throw: counted as taken, a folder that cannot be examined would keep
            // nextFreeName searching.
            if (entry.type() == std::filesystem::file_type::not_found)
                return false;
            if (error)
                fail(name, error.message());
            return true;
        }

        // prefix + a number without leading zeros + ".png": the names nextFreeName makes.
        bool isNumbered(const String& name, const String& prefix)
        {
            const String suffix = ".png";
            // At least one character must remain between prefix and suffix, which keeps the substr
            // length and number[0] valid. With prefix "screenshot_", "screenshot_12.png" passes,
            // while "screenshot_.png" and "screenshot_012.png" do not.
            if (name.size() <= prefix.size() + suffix.size() ||
                !StringUtil::startsWith(name, prefix, false) || !StringUtil::endsWith(name, suffix, false))
                return false;
            const String number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
            return number[0] != '0' && number.find_first_not_of("0123456789") == String::npos;
        }

        String nextFreeName(const String& prefix, unsigned int& number)
        {
            String name;
            do
                name = prefix + StringConverter::toString(++number) + ".png";
            while (isTaken(name));
            return name;
        }

        String encodePng(RenderTarget& target, const String& name)
        {
            try
            {
                Image image(target.suggestPixelFormat(), target.getWidth(), target.getHeight());
                target.copyContentsToMemory(Box(0, 0, target.getWidth(), target.getHeight()),
                                            image.getPixelBox());
                return image.encode("png")->getAsString();
            }
            catch (const Exception& e)
            {
                // The engine's own message does not say which file the picture was meant for.
                fail(name, e.getDescription());
            }
        }
    }

    String writeScreenshotFile(RenderTarget& target, const String& prefix, unsigned int& number)
    {
        // Chosen before encoding so that a failed encode can name its file.
        String name = nextFreeName(prefix, number);
        const String bytes = encodePng(target, name);
        try
        {
            // A name taken while the picture was being written is skipped like any other.
            while (!writeNewFile(name, bytes))
                name = nextFreeName(prefix, number);
        }
        catch (const std::system_error& e)
        {
            fail(name, e.code().message());
        }
        return name;
    }

    void removeAbandonedScreenshots(const String& prefix)
    {
        // The bare names of writeScreenshotFile land in "." too, as long as prefix holds no folder
        // part.
        removeAbandonedTemporaryFiles(".", [&](const std::string& name) { return isNumbered(name, prefix); });
    }
}
