/*
 * Opens a file once, then checks and reads it through that same descriptor, so the kind and size
 * found belong to the file that is read even if the path is replaced meanwhile. Reads name their
 * offset and keep no position, so they can come in any order. readMediaFile adds the size limit
 * and fetches everything in one call.
 */
#include "rawgl/MediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace
{
    const char* kindOf(mode_t mode)
    {
        if (S_ISDIR(mode))
            return "a directory";
        if (S_ISFIFO(mode))
            return "a FIFO";
        if (S_ISCHR(mode))
            return "a character device";
        if (S_ISBLK(mode))
            return "a block device";
        return "a socket";
    }

    // Takes the reason from errno, so nothing that may change errno can come between the failed
    // call and this one.
    [[noreturn]] void failReading(const std::string& path)
    {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
}

MediaFile::MediaFile(const std::string& path, const std::string& readFor) : name(path), purpose(readFor)
{
    // Without O_NONBLOCK the open itself would wait on a pipe; a regular file ignores it.
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        failReading(path);
    struct stat status {};
    if (fstat(fd, &status) != 0)
    {
        // close() may overwrite errno. It is called by hand because the destructor does not run
        // when the constructor throws.
        const int reason = errno;
        close(fd);
        errno = reason;
        failReading(path);
    }
    if (!S_ISREG(status.st_mode))
    {
        close(fd);
        throw std::runtime_error(path + " is not a regular file (" + kindOf(status.st_mode) + "); raw-gl reads " +
                                 readFor + " from it");
    }
    bytes = std::uint64_t(status.st_size);
}

MediaFile::~MediaFile()
{
    close(fd);
}

std::string MediaFile::read(std::uint64_t offset, std::size_t count) const
{
    // In a 100-byte file, 50 bytes asked for at 90 give 10, and at 100 none; testing the offset
    // first keeps the subtraction from wrapping.
    std::string out(offset >= bytes ? 0 : std::size_t(std::min<std::uint64_t>(count, bytes - offset)), '\0');
    for (std::size_t at = 0; at < out.size();)
    {
        // pread may deliver less than asked, so the loop goes on from what has arrived.
        const ssize_t got = pread(fd, &out[at], out.size() - at, off_t(offset + at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failReading(name);
        if (got == 0)
        {
            // The file shrank while it was read.
            out.resize(at);
            break;
        }
        at += std::size_t(got);
    }
    return out;
}

std::string readMediaFile(const std::string& path, const std::string& readFor)
{
    const MediaFile file(path, readFor);
    // Exactly 64 MiB, 67,108,864 bytes, is still accepted.
    if (file.size() > largestWholeMediaFile)
        throw std::runtime_error(path + " is " + std::to_string(file.size()) + " bytes, more than the " +
                                 std::to_string(largestWholeMediaFile >> 20) + " MiB raw-gl reads " + readFor +
                                 " from");
    return file.read(0, std::size_t(file.size()));
}
