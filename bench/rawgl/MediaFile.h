// The files raw-gl reads itself (the cube's mesh, texture and GLSL programs, the saved
// configuration's window size): checked to be regular files of a size raw-gl can take before
// anything is read from them.
#pragma once

#include <cstdint>
#include <string>

// One regular media file, open for reading. Every failure throws std::runtime_error naming the
// file: one that cannot be opened or read, or that is not a regular file (opening a pipe would
// wait for a writer, and a device may never end). readFor says what raw-gl takes from it.
class MediaFile
{
public:
    explicit MediaFile(const std::string& path, const std::string& readFor = "the cube's media");
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    const std::string& path() const { return name; }
    const std::string& readFor() const { return purpose; }
    std::uint64_t size() const { return bytes; }
    // count bytes from offset on, fewer where the file ends sooner.
    std::string read(std::uint64_t offset, std::size_t count) const;

private:
    std::string name, purpose;
    int fd = -1;
    std::uint64_t bytes = 0;
};

// The most raw-gl reads whole from one file: far more than the cube's mesh, programs or saved
// configuration hold, and little enough to be in memory at once under a tight address-space limit.
constexpr std::uint64_t largestWholeMediaFile = 64u << 20;

// The whole file; a larger file than largestWholeMediaFile is refused, naming it, before any of
// it is read.
std::string readMediaFile(const std::string& path, const std::string& readFor = "the cube's media");
