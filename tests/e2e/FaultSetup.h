// What a fault-matrix case may spoil before the program starts: the files of its working
// directory, its media, its environment and its resource limits.
#pragma once

#include "ProgramRun.h"
#include "StagedDirectory.h"

#include <string>
#include <vector>

class FaultSetup
{
public:
    explicit FaultSetup(StagedDirectory& directory) : directory(directory) {}

    StagedDirectory& directory;
    RunOptions options;

    std::string path(const std::string& name) const { return directory.path() + "/" + name; }
    // Replaces the link to the staged media by a copy of its own, which the case may change.
    void ownMedia() const;
    // Runs the program as "nobody", in a working directory that user may write.
    void asOrdinaryUser();
    void setEnv(const std::string& name, const std::string& value);
    void unsetEnv(const std::string& name);
    void limitFileSize(unsigned long long bytes) { options.fileSizeLimit = bytes; }
    void limitAddressSpace(unsigned long long bytes) { options.addressSpaceLimit = bytes; }
    void closeStandardStreams() { options.closeStandardStreams = true; }
    // Runs the program where /dev holds nothing, not even /dev/null; needs root.
    void withoutDevices() { options.withoutDevices = true; }
    // Loads the library into the program ahead of every other.
    void preload(const std::string& library);
    // An entry the case made that the program is to remove, and nothing else.
    void expectRemoved(const std::string& name) { removed.push_back(name); }
    // An entry that another writer makes while the program runs.
    void expectWrittenByOthers(const std::string& name) { writtenByOthers.push_back(name); }

    std::vector<std::string> removed;
    std::vector<std::string> writtenByOthers;
};
