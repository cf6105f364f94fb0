// How resources.cfg becomes resource locations, on a real engine root: start-up is stopped right
// after the locations are declared, and what the engine then holds is compared with the file.
#include "ProbeApplication.h"
#include "StagedDirectory.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
    // Each test writes a resources.cfg into a staged directory, runs an application's start-up
    // against it and checks which resource locations the engine ends up with. In the table-driven
    // test a LayoutCase supplies the file, the folders and archives it names, and the expected
    // declarations. The result is read twice: from the log for the order across groups, and from
    // the engine's resource groups for what each one holds. Location is the common form of both
    // readings. Everything on disk must be in place before start-up runs. Two further tests cover
    // a missing file and a missing folder.
    struct Location
    {
        // The field order matters: a Location is built from a brace list of group, type and name,
        // and a swapped pair of strings would still compile.
        std::string group;
        std::string type;
        std::string name;

        // EXPECT_EQ on whole vectors needs this. The comparison is case-sensitive, so the groups
        // Alpha and alpha stay distinct.
        bool operator==(const Location& other) const
        {
            return group == other.group && type == other.type && name == other.name;
        }
    };

    // GoogleTest finds this through the namespace it shares with Location and prints readable
    // elements when vectors differ, such as Pack: Zip 'bundle.zip'.
    std::ostream& operator<<(std::ostream& out, const Location& location)
    {
        return out << location.group << ": " << location.type << " '" << location.name << "'";
    }

    // One row of the layouts table. The test creates the folders and archives before start-up,
    // because the engine has to find what the file names.
    struct LayoutCase
    {
        const char* name;
        const char* resourcesCfg;
        std::vector<std::string> folders;
        std::vector<std::string> zipArchives;
        // Every declaration, in the order the engine logs them.
        std::vector<Location> declared;
        // Sections of the file that must not become groups.
        std::vector<std::string> absentGroups;
    };

    std::ostream& operator<<(std::ostream& out, const LayoutCase& layout)
    {
        return out << layout.name;
    }

    // The engine's type names are part of the file format, so they are spelled out here.
    const LayoutCase layouts[] = {
        {"SectionsInAscendingNameOrder",
         "[Beta]\nFileSystem=beta\n[Alpha]\nFileSystem=alpha\n[alpha]\nFileSystem=lower\n"
         "[Zulu]\nFileSystem=zulu\n",
         {"alpha", "beta", "lower", "zulu"},
         {},
         // Byte order: every upper-case name before any lower-case one.
         {{"Alpha", "FileSystem", "alpha"},
          {"Beta", "FileSystem", "beta"},
          {"Zulu", "FileSystem", "zulu"},
          {"alpha", "FileSystem", "lower"}},
         {}},
        {"RepeatedKeyDeclaresEachLocation",
         "[Pack]\nFileSystem=first\nFileSystem=second\nFileSystem=third\n",
         {"first", "second", "third"},
         {},
         {{"Pack", "FileSystem", "first"},
          {"Pack", "FileSystem", "second"},
          {"Pack", "FileSystem", "third"}},
         {}},
        {"LocationTypesInAscendingOrderWithinAGroup",
         "[Pack]\nZip=bundle.zip\nFileSystem=loose\n",
         {"loose"},
         {"bundle.zip"},
         {{"Pack", "FileSystem", "loose"}, {"Pack", "Zip", "bundle.zip"}},
         {}},
        {"ColonTabAndBlanksReadLikeEquals",
         "[Pack]\nFileSystem:colon\nFileSystem\ttab\n  FileSystem  =  spaced  \n"
         "FileSystem = equals\n",
         {"colon", "tab", "spaced", "equals"},
         {},
         {{"Pack", "FileSystem", "colon"},
          {"Pack", "FileSystem", "tab"},
          {"Pack", "FileSystem", "spaced"},
          {"Pack", "FileSystem", "equals"}},
         {}},
        {"EmptySectionDeclaresNothing",
         "[Empty]\n[Full]\nFileSystem=full\n[Hollow]\n# a comment is no setting\n",
         {"full"},
         {},
         {{"Full", "FileSystem", "full"}},
         {"Empty", "Hollow"}},
        {"LocationUnderTwoSectionsIsInBothGroups",
         "[Second]\nFileSystem=shared\n[First]\nFileSystem=shared\nFileSystem=own\n",
         {"shared", "own"},
         {},
         {{"First", "FileSystem", "shared"},
          {"First", "FileSystem", "own"},
          {"Second", "FileSystem", "shared"}},
         {}},
    };

    // A zip holding one empty stored file: the engine opens a zip location when it is declared
    // and refuses one without entries.
    std::string oneEntryZip()
    {
        // The finished string has 100 bytes: 31 for the local header with its name, 47 for the
        // directory entry and 22 for the end record.
        std::string zip;
        // Appends the low bytes of the value, lowest first, as zip fields are stored:
        // put(0x04034b50, 4) adds 50 4B 03 04. Since zip is held by reference, calls to put and
        // direct appends of the name land in one string in the order written.
        auto put = [&zip](unsigned long value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                zip.push_back(char((value >> (8 * i)) & 0xFF));
        };
        // The day is in bits 0 to 4, the month in bits 5 to 8 and the years since 1980 above them,
        // so 0x21 is month 1, day 1. Zero would mean month 0 and day 0, which is no date.
        const unsigned long dosDate = 0x21; // 1 January 1980
        // Local file header, no data follows an empty file.
        put(0x04034b50, 4), put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(dosDate, 2);
        // Checksum and both sizes are zero for empty content. The 1 is the length of the name and
        // must match the single character appended at the end.
        put(0, 4), put(0, 4), put(0, 4), put(1, 2), put(0, 2), zip += "a";
        // Taken before the directory entry is added, because the end record states where the
        // directory begins: 30 header bytes plus the name give 31.
        const size_t directoryStart = zip.size();
        // Central directory entry.
        put(0x02014b50, 4), put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(dosDate, 2);
        put(0, 4), put(0, 4), put(0, 4), put(1, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
        // The second zero is the offset of the local header, which sits at the very start of the
        // archive.
        put(0, 4), put(0, 4), zip += "a";
        const size_t directorySize = zip.size() - directoryStart;
        // End of central directory.
        put(0x06054b50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2);
        put(directorySize, 4), put(directoryStart, 4), put(0, 2);
        return zip;
    }

    std::vector<Location> loggedDeclarations(const LogRecorder& log)
    {
        // The captures follow the wording of the message: name, type, group. They are therefore
        // taken in reverse when the Location is built.
        static const std::regex added(
            "Added resource location '(.*)' of type '(.*)' to resource group '(.*)'");
        std::vector<Location> found;
        std::smatch match;
        // Messages that do not match are skipped and the order of the log is kept. The captures
        // point into the message, so they are copied into strings before the loop moves on.
        for (const std::string& message : log.all())
            if (std::regex_search(message, match, added))
                found.push_back({match[3], match[2], match[1]});
        return found;
    }

    std::vector<Location> declaredIn(const std::vector<Location>& all, const std::string& group)
    {
        // Keeps the relative order of the input, so the result can be compared directly with one
        // group's list: for First in the last layout that is shared, then own.
        std::vector<Location> inGroup;
        for (const Location& location : all)
            if (location.group == group)
                inGroup.push_back(location);
        return inGroup;
    }

    class ResourceLocationsTest : public ::testing::TestWithParam<LayoutCase>
    {
    protected:
        // Members are destroyed in reverse order, so the staged directory outlives the log, and
        // both outlive the application, which is local to the test body.
        StagedDirectory stage;
        LogRecorder log;
    };

    TEST_P(ResourceLocationsTest, FileBecomesTheseLocationsInThisOrder)
    {
        const LayoutCase& layout = GetParam();
        for (const std::string& folder : layout.folders)
            std::filesystem::create_directory(folder);
        for (const std::string& archive : layout.zipArchives)
            stage.writeFile(archive, oneEntryZip());
        stage.writeFile("resources.cfg", layout.resourcesCfg);

        // Declared outside the try block so that it is still alive after the exception, when the
        // resource groups are examined.
        ProbeApplication app(log);
        // Stop as soon as the locations are declared: the engine's groups are then exactly what
        // the file made of them.
        app.failIn = "configureRenderSystem";
        // Stays empty if start-up returns normally. The search below then finds nothing, so a
        // start-up that did not stop fails the test just like one that stopped for another reason.
        std::string failure;
        try
        {
            app.startUp();
        }
        catch (const Ogre::Exception& e)
        {
            failure = e.getFullDescription();
        }
        ASSERT_NE(failure.find("probe failure in configureRenderSystem"), std::string::npos)
            << "start-up stopped on: " << failure;

        // Checks order and number across all groups: the first layout lists Beta before Alpha in
        // the file, yet Alpha has to be logged first.
        EXPECT_EQ(loggedDeclarations(log), layout.declared);

        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        // A set, so that a group with several locations is examined once.
        std::set<std::string> groupNames;
        for (const Location& expected : layout.declared)
            groupNames.insert(expected.group);
        for (const std::string& group : groupNames)
        {
            std::vector<Location> held;
            for (const auto& location : groups.getResourceLocationList(group))
            {
                // Added before the two checks below, because their failure messages print
                // held.back().
                held.push_back({group, location.archive->getType(), location.archive->getName()});
                EXPECT_FALSE(location.recursive) << held.back();
                EXPECT_TRUE(location.archive->isReadOnly()) << held.back();
            }
            EXPECT_EQ(held, declaredIn(layout.declared, group)) << "group " << group;
        }
        for (const std::string& group : layout.absentGroups)
            EXPECT_FALSE(groups.resourceGroupExists(group)) << group;
    }

    // The case name becomes part of the test name, so it has to be unique and made of letters,
    // digits or underscores.
    INSTANTIATE_TEST_SUITE_P(Layouts, ResourceLocationsTest, ::testing::ValuesIn(layouts),
                             [](const auto& info) { return std::string(info.param.name); });

    TEST(ResourceLocationsMissingFileTest, StartUpFailsNamingTheFileBeforeAnyConfiguration)
    {
        StagedDirectory stage;
        stage.removeFile("resources.cfg");
        LogRecorder log;
        ProbeApplication app(log);

        try
        {
            app.startUp();
            FAIL() << "start-up went on without resources.cfg";
        }
        catch (const Ogre::Exception& e)
        {
            EXPECT_NE(e.getFullDescription().find("resources.cfg"), std::string::npos)
                << e.getFullDescription();
        }
        // The list must hold this one step and nothing after it, which shows that start-up stopped
        // while reading the locations.
        EXPECT_EQ(app.calls, std::vector<std::string>{"addResourceLocations"});
        EXPECT_EQ(app.window, nullptr);
        EXPECT_TRUE(loggedDeclarations(log).empty());
    }

    TEST(ResourceLocationsMissingFolderTest, StartUpFailsNamingTheFolderAndKeepsEarlierOnes)
    {
        StagedDirectory stage;
        std::filesystem::create_directory("present");
        // B is written first on purpose. Sections are taken in ascending name order, so A with its
        // existing folder is declared before B fails.
        stage.writeFile("resources.cfg", "[B]\nFileSystem=absent\n[A]\nFileSystem=present\n");
        LogRecorder log;
        ProbeApplication app(log);

        try
        {
            app.startUp();
            FAIL() << "start-up went on with a location that does not exist";
        }
        catch (const Ogre::Exception& e)
        {
            // The quotes are part of the search, so the message has to quote the folder name
            // itself.
            EXPECT_NE(e.getFullDescription().find("'absent'"), std::string::npos)
                << e.getFullDescription();
        }
        EXPECT_EQ(app.window, nullptr);
        Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
        EXPECT_TRUE(groups.resourceLocationExists("present", "A"));
        // Passes whether or not group B was created before its folder failed. The group is checked
        // first, so the location is looked up only in a group that exists.
        EXPECT_FALSE(groups.resourceGroupExists("B") && groups.resourceLocationExists("absent", "B"));
    }
}
