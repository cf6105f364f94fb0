#include "NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace
{
    [[noreturn]] void failWithSystemError()
    {
        throw std::system_error(errno, std::generic_category());
    }

    // The temporary file sits in the final name's folder, so that publishing it moves no bytes.
    std::string hiddenNameBeside(const std::string& name, unsigned int attempt)
    {
        const size_t slash = name.rfind('/');
        const size_t base = slash == std::string::npos ? 0 : slash + 1;
        return name.substr(0, base) + "." + name.substr(base) + "." + std::to_string(attempt) +
               ".part";
    }

    // A new file under a hidden name of its own; it goes again with this object, so only a name
    // linked to it in the meantime keeps its bytes.
    class TemporaryFile
    {
    public:
        explicit TemporaryFile(const std::string& name)
        {
            // O_EXCL creates a new entry or fails; it never opens what a link leads to.
            for (unsigned int attempt = 0; descriptor < 0; ++attempt)
            {
                path = hiddenNameBeside(name, attempt);
                descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (descriptor < 0 && errno != EEXIST)
                    failWithSystemError();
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

        // Every byte, on disk.
        void write(const std::string& bytes)
        {
            for (size_t done = 0; done < bytes.size();)
            {
                const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    failWithSystemError();
                done += size_t(written);
            }
            if (fsync(descriptor) != 0)
                failWithSystemError();
            const int closing = descriptor;
            descriptor = -1;
            if (close(closing) != 0)
                failWithSystemError();
        }

        // A hard link is made only where no entry of that name exists, links included.
        bool linkAs(const std::string& name) const
        {
            if (link(path.c_str(), name.c_str()) == 0)
                return true;
            if (errno != EEXIST)
                failWithSystemError();
            return false;
        }

    private:
        std::string path;
        int descriptor = -1;
    };
}

bool writeNewFile(const std::string& name, const std::string& bytes)
{
    TemporaryFile file(name);
    file.write(bytes);
    return file.linkAs(name);
}
