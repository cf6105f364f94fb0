// A directory entry's kind as the programs' messages name it: "a FIFO", "a directory", ...
#pragma once

#include <filesystem>
#include <string>

inline std::string fileTypeName(std::filesystem::file_type type)
{
    using std::filesystem::file_type;
    switch (type)
    {
    case file_type::directory:
        return "a directory";
    case file_type::fifo:
        return "a FIFO";
    case file_type::character:
        return "a character device";
    case file_type::block:
        return "a block device";
    case file_type::socket:
        return "a socket";
    default:
        return "an entry of unknown kind";
    }
}
