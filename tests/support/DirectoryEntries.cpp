/*
 * Describes one level of a directory as a map from entry name to text, so that two states of it
 * can be compared with a plain map comparison.
 */
#include "DirectoryEntries.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::map<std::string, std::string> directoryEntries(const std::string& directory)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    {
        const std::string name = entry.path().filename().string();
        if (name == "Ogre.log")
            continue;
        // Asks about the entry itself; status() would follow a link and report its target's type.
        switch (entry.symlink_status().type())
        {
        case fs::file_type::symlink:
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
            break;
        case fs::file_type::directory:
            // Subdirectories are not entered, so a change inside one does not show.
            entries[name] = "directory";
            break;
        case fs::file_type::regular:
        {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = "file: " + std::string(std::istreambuf_iterator<char>(in), {});
            break;
        }
        default:
            entries[name] = "other";
        }
    }
    return entries;
}
