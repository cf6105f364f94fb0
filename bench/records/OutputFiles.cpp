#include "records/OutputFiles.h"

#include "FileTypeName.h"

#include "NewFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
    [[noreturn]] void refuse(const std::string& option, const std::string& path, const std::string& why)
    {
        throw OutputRefused(option + ": '" + path + "' " + why);
    }

    [[noreturn]] void refuseWriting(const std::string& option, const std::string& path)
    {
        throw OutputRefused(option + ": cannot write '" + path + "' (" + std::strerror(errno) + ")");
    }

    // The file the bytes will land in: where a link leads, else the name itself.
    fs::path destination(const std::string& path)
    {
        return fs::is_symlink(fs::symlink_status(path)) ? fs::canonical(path) : fs::path(path);
    }

    // Making a file beside it is the only sure test that the output can be published there, for
    // root too; the file goes again at once. A run killed while writing this output left its
    // hidden file there: it goes too.
    void checkFolderWritable(const std::string& option, const std::string& path, const fs::path& target)
    {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        const std::string name = target.filename().string();
        removeAbandonedTemporaryFiles(folder.string(), [&](const std::string& madeFor) { return madeFor == name; });
        std::string probe = (folder / ("." + name + ".XXXXXX")).string();
        const int descriptor = mkstemp(probe.data());
        if (descriptor < 0)
            refuseWriting(option, path);
        close(descriptor);
        unlink(probe.c_str());
    }

    void checkOutputFile(const std::string& option, const std::string& path)
    {
        std::error_code error;
        const fs::file_status entry = fs::symlink_status(path, error);
        if (entry.type() == fs::file_type::none)
            throw OutputRefused(option + ": cannot write '" + path + "' (" + error.message() + ")");
        if (entry.type() == fs::file_type::not_found)
        {
            checkFolderWritable(option, path, path);
            return;
        }
        const fs::file_status leadsTo = fs::status(path, error);
        if (fs::is_symlink(entry) && leadsTo.type() == fs::file_type::not_found)
            refuse(option, path, "is a link to nothing: name the file itself");
        if (!fs::is_regular_file(leadsTo))
            refuse(option, path,
                   std::string(fs::is_symlink(entry) ? "is a link to " : "is ") + fileTypeName(leadsTo.type()) +
                       ", not a regular file");
        // A file its owner made read-only stays as it is, as it did when outputs were written in
        // place.
        const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            refuseWriting(option, path);
        close(descriptor);
        checkFolderWritable(option, path, destination(path));
    }

    bool sameFile(const std::string& a, const std::string& b)
    {
        // The same name spelt two ways, through links or not; or two hard links to one file.
        std::error_code errorA, errorB;
        const fs::path first = fs::weakly_canonical(fs::absolute(a), errorA);
        const fs::path second = fs::weakly_canonical(fs::absolute(b), errorB);
        return (!errorA && !errorB && first == second) || fs::equivalent(a, b, errorA);
    }
}

std::string outputPath(const std::string& option, const std::string& value)
{
    if (value.empty())
        throw OutputRefused(option + " needs a file name, not ''");
    return value;
}

void checkOutputFiles(const std::string& jsonPath, const std::string& screenshotPath)
{
    if (!jsonPath.empty())
        checkOutputFile("--json", jsonPath);
    if (!screenshotPath.empty())
        checkOutputFile("--screenshot", screenshotPath);
    if (!jsonPath.empty() && !screenshotPath.empty() && sameFile(jsonPath, screenshotPath))
        throw OutputRefused("--json '" + jsonPath + "' and --screenshot '" + screenshotPath +
                            "' name one file: give each output a file of its own");
}

void publishOutput(const std::string& what, const std::string& path, const std::string& bytes)
{
    try
    {
        replaceFile(destination(path).string(), bytes);
    }
    catch (const std::system_error& e)
    {
        throw std::runtime_error("cannot write " + what + " " + path + ": " + e.code().message());
    }
}
