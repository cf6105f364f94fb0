#include "ScreenshotFile.h"

#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImage.h>
#include <OgreRenderTarget.h>
#include <OgreStringConverter.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ogre
{
    namespace
    {
        [[noreturn]] void fail(const String& name, const String& reason)
        {
            OGRE_EXCEPT(Exception::ERR_CANNOT_WRITE_TO_FILE,
                        "cannot save screenshot '" + name + "': " + reason, "writeScreenshotFile");
        }

        [[noreturn]] void failWithSystemError(const String& name)
        {
            fail(name, std::strerror(errno));
        }

        // lstat, because a link names an entry of its own even when it leads nowhere.
        bool isTaken(const String& name)
        {
            struct stat entry;
            if (lstat(name.c_str(), &entry) == 0)
                return true;
            if (errno != ENOENT)
                failWithSystemError(name);
            return false;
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

        // A new file beside the screenshot, under a hidden name of its own; it goes again with
        // this object, so only a name linked to it in the meantime keeps its bytes.
        class TemporaryFile
        {
        public:
            explicit TemporaryFile(const String& screenshot)
            {
                // O_EXCL creates a new entry or fails; it never opens what a link leads to.
                for (unsigned int attempt = 0; descriptor < 0; ++attempt)
                {
                    path = "." + screenshot + "." + StringConverter::toString(attempt) + ".part";
                    descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (descriptor < 0 && errno != EEXIST)
                        failWithSystemError(screenshot);
                }
            }

            ~TemporaryFile()
            {
                if (descriptor >= 0)
                    close(descriptor);
                unlink(path.c_str());
            }

            TemporaryFile(const TemporaryFile&) = delete;
            TemporaryFile& operator=(const TemporaryFile&) = delete;

            // Every byte, on disk, or an exception naming the screenshot.
            void write(const String& bytes, const String& screenshot)
            {
                for (size_t done = 0; done < bytes.size();)
                {
                    const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0)
                        failWithSystemError(screenshot);
                    done += size_t(written);
                }
                if (fsync(descriptor) != 0)
                    failWithSystemError(screenshot);
                const int closing = descriptor;
                descriptor = -1;
                if (close(closing) != 0)
                    failWithSystemError(screenshot);
            }

            // A hard link is made only where no entry of that name exists, links included.
            bool linkAs(const String& name) const
            {
                if (link(path.c_str(), name.c_str()) == 0)
                    return true;
                if (errno != EEXIST)
                    failWithSystemError(name);
                return false;
            }

        private:
            String path;
            int descriptor = -1;
        };
    }

    String writeScreenshotFile(RenderTarget& target, const String& prefix, unsigned int& number)
    {
        String name = nextFreeName(prefix, number);
        const String bytes = encodePng(target, name);
        TemporaryFile file(name);
        file.write(bytes, name);
        while (!file.linkAs(name))
            name = nextFreeName(prefix, number);
        return name;
    }
}
