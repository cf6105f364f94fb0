/*
 * Opens a path, makes sure that it is a regular file and reads it in blocks to the end; Descriptor
 * closes it on return and on a throw alike.
 */
#include "MediaFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // What is left once the caller has ruled out a regular file.
        return "a socket";
    }

    [[noreturn]] void failReading(const std::string& path)
    {
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }

    // Closes the file however reading it ends.
    struct Descriptor
    {
        int fd;
        ~Descriptor() { close(fd); }
    };
}

std::string readMediaFile(const std::string& path, const std::string& readFor)
{
    // Without O_NONBLOCK the open itself would wait on a pipe; a regular file ignores it.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        failReading(path);
    struct stat status {};
    // Asked of the open descriptor rather than the path, so the file checked is the one read, even
    // if the path is replaced meanwhile.
    if (fstat(file.fd, &status) != 0)
        failReading(path);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error(path + " is not a regular file (" + kindOf(status.st_mode) +
                                 "); raw-gl reads " + readFor + " from it");
    std::string bytes;
    char block[65536];
    while (true)
    {
        const ssize_t got = read(file.fd, block, sizeof block);
        // A signal interrupted the call before any byte came, so it is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failReading(path);
        if (got == 0)
            return bytes;
        bytes.append(block, std::size_t(got));
    }
}
