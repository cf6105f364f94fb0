/*
 * Gives a test its own temporary copy of a stage folder and cleans it up on destruction. The
 * constructor fills the directory and may enter it; the file methods then resolve names against
 * its stored path, so they work whether or not it was entered.
 */
#include "StagedDirectory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

StagedDirectory::StagedDirectory() : StagedDirectory(KESTRIN_STAGE_DIR, true)
{
}

StagedDirectory::StagedDirectory(const std::string& stageDirectory, bool enter)
{
    std::string pattern = (fs::temp_directory_path() / "kestrin-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a working directory from " + pattern);
    directory = pattern;
    const fs::path stage = stageDirectory;
    for (const char* name : {"plugins.cfg", "ogre.cfg", "resources.cfg"})
        fs::copy_file(stage / name, fs::path(directory) / name);
    fs::create_directory_symlink(stage / "media", fs::path(directory) / "media");
    if (!enter)
        return;
    // Stays empty when the directory is not entered, which tells the destructor to leave the
    // working directory alone.
    previous = fs::current_path().string();
    fs::current_path(directory);
}

StagedDirectory::~StagedDirectory()
{
    std::error_code ignored;
    if (!previous.empty())
        fs::current_path(previous, ignored);
    // Restores owner rights a test may have taken away, as removal needs them. Errors go to
    // ignored because a destructor must not throw.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory, ignored);
}

void StagedDirectory::writeFile(const std::string& name, const std::string& content) const
{
    std::ofstream(fs::path(directory) / name) << content;
}

void StagedDirectory::removeFile(const std::string& name) const
{
    fs::remove(fs::path(directory) / name);
}

bool StagedDirectory::hasFile(const std::string& name) const
{
    return fs::exists(fs::path(directory) / name);
}

std::string StagedDirectory::readFile(const std::string& name) const
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(fs::path(directory) / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
