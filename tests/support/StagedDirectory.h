// A fresh working directory holding the staged configuration files and a link to the staged
// media, entered for the life of the object; tests change or remove files in it freely.
#pragma once

#include <string>

class StagedDirectory
{
public:
    StagedDirectory();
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
