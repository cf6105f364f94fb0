// Every way a user's machine, install or files can be broken, run on the real executables: each
// ends in a clear message and a non-zero code, or the program copes and carries on; never a
// crash, a hang or a success that drew nothing, and never a damaged or half-written file.
#include "EndToEnd.h"
#include "FaultSetup.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
    enum class Outcome
    {
        Box,              // the error box, its text on stderr, exit code 1
        NoDisplayReport,  // no display to show a box on: the text on stderr, exit code 1
        Runs,             // the program copes: it renders, does what was asked and quits with 0
    };

    enum class Trigger
    {
        AtStart,     // the fault shows during start-up
        Screenshot,  // the fault shows when Print Screen is pressed while rendering
    };

    struct FaultCase
    {
        const char* name;
        std::vector<std::string> programs;
        std::function<void(FaultSetup&)> prepare;
        Outcome outcome;
        // Texts that standard error must hold after the box caption.
        std::vector<std::string> message;
        Trigger trigger = Trigger::AtStart;
        // With Outcome::Runs and Trigger::Screenshot: the file the screenshot must land in.
        const char* expectedScreenshot = nullptr;
        std::function<void(const FaultSetup&)> check = {};
    };

    const std::vector<std::string> allBuilds = {"kestrin_v1_dynamic", "kestrin_v1_static",
                                                "kestrin_v2_dynamic", "kestrin_v2_static"};

    std::string readWhole(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // The text with every line equal to `line` replaced, or dropped if the replacement is empty.
    std::string replaceLine(const std::string& text, const std::string& line,
                            const std::string& replacement)
    {
        std::istringstream in(text);
        std::string result, current;
        while (std::getline(in, current))
        {
            if (current != line)
                result += current + "\n";
            else if (!replacement.empty())
                result += replacement + "\n";
        }
        return result;
    }

    void replaceLocation(const FaultSetup& setup, const std::string& location,
                         const std::string& replacement)
    {
        const StagedDirectory& d = setup.directory;
        d.writeFile("resources.cfg",
                    replaceLine(d.readFile("resources.cfg"), "FileSystem=" + location,
                                replacement.empty() ? "" : "FileSystem=" + replacement));
    }

    // A file of the ordinary user's own, with the given permissions.
    void ownedByNobody(const FaultSetup& setup, const std::string& name, fs::perms permissions)
    {
        setup.directory.writeFile(name, "a picture of an earlier run");
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(setup.path(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        fs::permissions(setup.path(name), permissions);
    }

    void expectPermissions(const FaultSetup& setup, const std::string& name, fs::perms permissions)
    {
        EXPECT_EQ(fs::symlink_status(setup.path(name)).permissions(), permissions) << name;
    }

    // --- the cases -------------------------------------------------------------------------------

    const std::vector<FaultCase> faultCases = {
        // --- display and message box

        // --- engine start-up and configuration
        {"resourcesCfgMissing", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { s.directory.removeFile("resources.cfg"); }, Outcome::Box,
         {"resources.cfg"}},
        {"locationDoesNotExist", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.directory.writeFile("resources.cfg", s.directory.readFile("resources.cfg") +
                                                        "FileSystem=media/nowhere\n");
         },
         Outcome::Box, {"media/nowhere", "resources.cfg"}},

        // --- scene media and GPU programs
        {"meshesNotListed", {"kestrin_v1_static"},
         [](FaultSetup& s) { replaceLocation(s, "media/meshes", ""); }, Outcome::Box,
         {"Cube_d.mesh"}},
        // The overlay's panel material lives there too and is needed first.
        {"materialsNotListed", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { replaceLocation(s, "media/materials", ""); }, Outcome::Box,
         {"Kestrin/StatsPanel"}},
        // A materials folder with everything but the cube's script.
        {"cubeMaterialMissing", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("materials"));
             fs::copy_file(s.path("media/materials/StatsPanel.material"),
                           s.path("materials/StatsPanel.material"));
             replaceLocation(s, "media/materials", "materials");
         },
         Outcome::Box, {"Examples/Instancing/HWBasic/Cube"}},

        // --- screenshots and input
        // Entries already named screenshot_1.png, whatever they are, keep their name and content.
        {"writeOnlyScreenshot", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             s.asOrdinaryUser();
             ownedByNobody(s, "screenshot_1.png", fs::perms::owner_write);
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) { expectPermissions(s, "screenshot_1.png", fs::perms::owner_write); }},
        {"unreadableScreenshot", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.asOrdinaryUser();
             ownedByNobody(s, "screenshot_1.png", fs::perms::none);
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) { expectPermissions(s, "screenshot_1.png", fs::perms::none); }},
        {"folderNamedScreenshot", {"kestrin_v1_static"},
         [](FaultSetup& s) { fs::create_directory(s.path("screenshot_1.png")); }, Outcome::Runs, {},
         Trigger::Screenshot, "screenshot_2.png"},
        // A link is never written through, whether its target exists or not.
        {"danglingScreenshotLink", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("elsewhere"));
             fs::create_symlink("elsewhere/picture.png", s.path("screenshot_1.png"));
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) {
             EXPECT_TRUE(fs::is_empty(s.path("elsewhere"))) << "the link's target was created";
         }},
        {"screenshotLinkToAFile", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("elsewhere"));
             s.directory.writeFile("elsewhere/picture.png", "an earlier picture");
             fs::create_symlink("elsewhere/picture.png", s.path("screenshot_1.png"));
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) {
             EXPECT_EQ(s.directory.readFile("elsewhere/picture.png"), "an earlier picture");
         }},
        // Too little room for the picture: the box names the file, and no part of it is left.
        {"diskFullForScreenshot", {"kestrin_v2_static"},
         [](FaultSetup& s) { s.limitFileSize(16 * 1024); }, Outcome::Box,
         {"screenshot_1.png", "File too large"}, Trigger::Screenshot},
    };

    // --- the harness -----------------------------------------------------------------------------

    struct FaultRun
    {
        const FaultCase* fault;
        std::string program;
    };

    void PrintTo(const FaultRun& r, std::ostream* out) { *out << r.fault->name << " in " << r.program; }

    std::vector<FaultRun> faultRuns()
    {
        std::vector<FaultRun> runs;
        for (const FaultCase& fault : faultCases)
            for (const std::string& program : fault.programs)
                runs.push_back({&fault, program});
        return runs;
    }

    // One directory entry as the user left it: its kind, its bytes or its link target.
    struct Entry
    {
        fs::file_type type;
        std::string content;
        bool operator==(const Entry& other) const
        {
            return type == other.type && content == other.content;
        }
    };

    // Every entry of the working directory but the engine's log, which each run rewrites.
    std::map<std::string, Entry> entriesOf(const std::string& directory)
    {
        std::map<std::string, Entry> entries;
        for (const auto& item : fs::directory_iterator(directory))
        {
            const std::string name = item.path().filename().string();
            if (name == "Ogre.log")
                continue;
            Entry entry{item.symlink_status().type(), ""};
            if (entry.type == fs::file_type::symlink)
                entry.content = fs::read_symlink(item.path()).string();
            else if (entry.type == fs::file_type::regular)
                entry.content = readWhole(item.path());
            entries[name] = entry;
        }
        return entries;
    }

    bool isScreenshotName(const std::string& name)
    {
        static const std::regex pattern("screenshot_[1-9][0-9]*\\.png");
        return std::regex_match(name, pattern);
    }

    class FaultMatrix : public EndToEnd, public testing::WithParamInterface<FaultRun>
    {
    protected:
        const FaultCase& fault() const { return *GetParam().fault; }

        void expectMessage(const std::string& error) const
        {
            EXPECT_EQ(occurrences(error, boxCaption), 1u) << error;
            const std::size_t caption = error.find(boxCaption);
            for (const std::string& part : fault().message)
                EXPECT_NE(error.find(part, caption), std::string::npos)
                    << "the message does not name " << part << ":\n" << error;
        }

        void expectBox(ProgramRun& run)
        {
            unsigned long box = 0;
            if (fault().trigger == Trigger::Screenshot)
            {
                const unsigned long window = waitUntilRendering(run);
                ASSERT_NE(window, 0u) << "exit code " << run.waitForExit() << "\n"
                                      << run.standardError();
                holdKeyUntil(run, window, screenshotKey,
                             [&] { return (box = desktop.findWindow(boxCaption)); });
            }
            else
                box = waitForMessageBox(run);
            ASSERT_NE(box, 0u) << "no message box; exit code " << run.waitForExit() << "\n"
                               << run.standardError();

            const Rect shown = desktop.geometry(box);
            EXPECT_GE(shown.left, 0) << "the box starts off the screen";
            EXPECT_LE(shown.left + shown.width, desktop.screenWidth()) << "the box ends off the screen";
            EXPECT_FALSE(desktop.keyboardGrabbedElsewhere())
                << "the keyboard is still grabbed while the message box is shown";
            expectMessage(run.standardError());

            ASSERT_TRUE(dismiss(box));
            EXPECT_EQ(run.waitForExit(), 1);
            EXPECT_EQ(occurrences(run.standardError(), boxCaption), 1u) << "a second message";
        }

        void expectRuns(ProgramRun& run)
        {
            const unsigned long window = waitUntilRendering(run);
            ASSERT_NE(window, 0u) << "exit code " << run.waitForExit() << "\n" << run.standardError();
            if (fault().trigger == Trigger::Screenshot)
            {
                const std::string name = fault().expectedScreenshot;
                EXPECT_TRUE(takeScreenshot(run, window, name)) << "no readable " << name;
            }
            EXPECT_EQ(quit(run, window, "q"), 0) << run.standardError();
            EXPECT_EQ(run.standardError().find(boxCaption), std::string::npos) << run.standardError();
        }

        // What was there before is unchanged, and nothing new is left but complete screenshots.
        void expectDirectoryIntact(const std::map<std::string, Entry>& before) const
        {
            const std::map<std::string, Entry> after = entriesOf(directory.path());
            for (const auto& [name, entry] : before)
            {
                const auto found = after.find(name);
                EXPECT_TRUE(found != after.end() && found->second == entry) << name << " changed";
            }
            for (const auto& [name, entry] : after)
            {
                if (before.count(name))
                    continue;
                EXPECT_TRUE(isScreenshotName(name) && entry.type == fs::file_type::regular &&
                            readPng(directory.path() + "/" + name))
                    << name << " was left behind";
            }
        }
    };

    TEST_P(FaultMatrix, EndsAsExpectedAndLeavesNoDamage)
    {
        FaultSetup setup(directory);
        fault().prepare(setup);
        const std::map<std::string, Entry> before = entriesOf(directory.path());

        auto run = start(GetParam().program, setup.options);
        switch (fault().outcome)
        {
        case Outcome::Box:
            expectBox(*run);
            break;
        case Outcome::NoDisplayReport:
            EXPECT_EQ(run->waitForExit(), 1) << run->standardError();
            expectMessage(run->standardError());
            break;
        case Outcome::Runs:
            expectRuns(*run);
            break;
        }
        if (run->running())
            return;
        expectDirectoryIntact(before);
        if (fault().check)
            fault().check(setup);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, testing::ValuesIn(faultRuns()),
                             [](const testing::TestParamInfo<FaultRun>& info) {
                                 return std::string(info.param.fault->name) + "_" +
                                        info.param.program.substr(std::string("kestrin_").size());
                             });
}
