/*
 * Changes to the working directory happen at once, while environment and user choices are only
 * recorded in options until a program is started with them.
 */
#include "FaultSetup.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

void FaultSetup::ownMedia() const
{
    const fs::path media = path("media");
    // The target has to be read before the link goes, as nothing else here holds the path to copy
    // from.
    const fs::path staged = fs::read_symlink(media);
    fs::remove(media);
    fs::copy(staged, media, fs::copy_options::recursive);
}

void FaultSetup::asOrdinaryUser()
{
    options.asOrdinaryUser = true;
    fs::permissions(directory.path(), fs::perms::all);
}

void FaultSetup::setEnv(const std::string& name, const std::string& value)
{
    options.setEnvironment[name] = value;
}

void FaultSetup::unsetEnv(const std::string& name)
{
    options.unsetEnvironment.push_back(name);
}

void FaultSetup::preload(const std::string& library)
{
    setEnv("LD_PRELOAD", library);
    // A sanitized program otherwise refuses to run with a library loaded before its runtime.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The test's own options are kept and the new one is appended after a colon; a value stored
    // earlier through setEnv is replaced.
    if (sanitizer)
        setEnv("ASAN_OPTIONS", std::string(sanitizer) + ":verify_asan_link_order=0");
}
