#include "FaultSetup.h"

#include <filesystem>

namespace fs = std::filesystem;

void FaultSetup::ownMedia() const
{
    const fs::path media = path("media");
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
