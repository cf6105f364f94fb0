#include "NewFile.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
    const std::string partSuffix = ".part";

    [[noreturn]] void failWithSystemError()
    {
        throw std::system_error(errno, std::generic_category());
    }

    // What a file system says when it cannot make hard links or cannot rename without replacing
    // (FAT, exFAT, many FUSE and network mounts): another way of publishing may still work there.
    bool unsupportedHere(int error)
    {
        return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
               error == EXDEV || error == EMLINK || error == EINVAL;
    }

    std::string folderOf(const std::string& name)
    {
        const size_t slash = name.rfind('/');
        return slash == std::string::npos ? "" : name.substr(0, slash + 1);
    }

    std::string baseOf(const std::string& name)
    {
        const size_t slash = name.rfind('/');
        return slash == std::string::npos ? name : name.substr(slash + 1);
    }

    // The temporary file sits in the final name's folder, so that publishing it moves no bytes.
    std::string hiddenNameBeside(const std::string& name, unsigned int attempt)
    {
        return folderOf(name) + "." + baseOf(name) + "." + std::to_string(attempt) + partSuffix;
    }

    // The final name a hidden name was made for, or "" if no writer here would have made it.
    std::string finalNameOf(const std::string& hidden)
    {
        if (hidden.size() <= 1 + partSuffix.size() || hidden[0] != '.' ||
            hidden.compare(hidden.size() - partSuffix.size(), partSuffix.size(), partSuffix) != 0)
            return "";
        const std::string stem = hidden.substr(1, hidden.size() - 1 - partSuffix.size());
        const size_t dot = stem.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == stem.size() ||
            stem.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
            (stem[dot + 1] == '0' && dot + 2 != stem.size()))
            return "";
        return stem.substr(0, dot);
    }

    enum class Publishing
    {
        published,
        nameTaken,
        unsupported,
    };

    Publishing outcome(bool succeeded)
    {
        if (succeeded)
            return Publishing::published;
        if (errno == EEXIST)
            return Publishing::nameTaken;
        if (unsupportedHere(errno))
            return Publishing::unsupported;
        failWithSystemError();
    }

    void writeAll(int descriptor, const std::string& bytes)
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
    }

    // A new file under a hidden name of its own; it goes again with this object unless it was
    // renamed into place, so only a name that took its bytes keeps them. It stays locked while it
    // exists, which tells a later start-up that it is still being written.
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
                if (descriptor >= 0 && !lockedAndStillNamed())
                {
                    close(descriptor);
                    descriptor = -1;
                }
            }
        }

        ~TemporaryFile()
        {
            if (!path.empty())
                unlink(path.c_str());
            if (descriptor >= 0)
                close(descriptor);
        }

        TemporaryFile(const TemporaryFile&) = delete;
        TemporaryFile& operator=(const TemporaryFile&) = delete;

        // Every byte, on disk.
        void write(const std::string& bytes) const { writeAll(descriptor, bytes); }

        // A hard link is made only where no entry of that name exists, links included.
        Publishing linkAs(const std::string& name) const
        {
            return outcome(link(path.c_str(), name.c_str()) == 0);
        }

        // Whatever name held goes in the same step as the new bytes arrive.
        void replace(const std::string& name)
        {
            if (rename(path.c_str(), name.c_str()) != 0)
                failWithSystemError();
            path.clear();
        }

        // The same promise through the file system's own no-replace rename.
        Publishing renameAs(const std::string& name)
        {
            const Publishing result = outcome(
                renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0);
            if (result == Publishing::published)
                path.clear();
            return result;
        }

    private:
        // A start-up clearing abandoned files may remove this one between its creation and its
        // lock; then it is no longer worth writing. File systems without locks go unlocked.
        bool lockedAndStillNamed() const
        {
            if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
                return errno != EWOULDBLOCK;
            struct stat status {};
            return fstat(descriptor, &status) == 0 && status.st_nlink > 0;
        }

        std::string path;
        int descriptor = -1;
    };

    // Where neither links nor no-replace renames exist: the final name itself, created
    // exclusively and removed again if any byte fails to reach it.
    bool writeInPlace(const std::string& name, const std::string& bytes)
    {
        const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST)
            return false;
        if (descriptor < 0)
            failWithSystemError();
        try
        {
            writeAll(descriptor, bytes);
        }
        catch (const std::system_error&)
        {
            unlink(name.c_str());
            close(descriptor);
            throw;
        }
        if (close(descriptor) != 0)
        {
            const int error = errno;
            unlink(name.c_str());
            throw std::system_error(error, std::generic_category());
        }
        return true;
    }

    // Only a regular file that nobody holds locked: one a running writer still has open stays.
    void removeIfAbandoned(const std::string& path)
    {
        struct stat entry {};
        if (lstat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
            return;
        const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return;
        struct stat opened {};
        if (fstat(descriptor, &opened) == 0 && opened.st_ino == entry.st_ino &&
            opened.st_dev == entry.st_dev && flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(descriptor);
    }
}

bool writeNewFile(const std::string& name, const std::string& bytes)
{
    {
        TemporaryFile file(name);
        file.write(bytes);
        Publishing result = file.linkAs(name);
        if (result == Publishing::unsupported)
            result = file.renameAs(name);
        if (result != Publishing::unsupported)
            return result == Publishing::published;
    }
    return writeInPlace(name, bytes);
}

void replaceFile(const std::string& name, const std::string& bytes)
{
    TemporaryFile file(name);
    file.write(bytes);
    file.replace(name);
}

void removeAbandonedTemporaryFiles(const std::string& folder,
                                   const std::function<bool(const std::string&)>& madeFor)
{
    DIR* entries = opendir(folder.c_str());
    if (!entries)
        return;
    while (const dirent* entry = readdir(entries))
    {
        const std::string finalName = finalNameOf(entry->d_name);
        if (!finalName.empty() && madeFor(finalName))
            removeIfAbandoned(folder + "/" + entry->d_name);
    }
    closedir(entries);
}
