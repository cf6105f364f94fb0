// A fresh directory holding copies of the staged configuration files and a link to the staged
// media, removed with the object; tests change or remove files in it freely.
#pragma once

#include <string>

class StagedDirectory
{
public:
    // A copy of the build's stage, made the working directory for the life of the object.
    StagedDirectory();
    // A copy of the stage folder at stage; made the working directory only if enter is true.
    StagedDirectory(const std::string& stage, bool enter);
    ~StagedDirectory();

    const std::string& path() const { return directory; }
    void writeFile(const std::string& name, const std::string& content) const;
    void removeFile(const std::string& name) const;
    bool hasFile(const std::string& name) const;
    std::string readFile(const std::string& name) const;

private:
    std::string directory;
    std::string previous;
};
