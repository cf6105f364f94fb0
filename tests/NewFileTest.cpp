// The hidden partial files of new-file writing and what clears them: only the names a writer
// makes, and none that a running writer still holds.
#include "NewFile.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace
{
    bool anyName(const std::string&) { return true; }

    TEST(AbandonedTemporaryFiles, ARunningWritersFileStaysUntilItLetsGo)
    {
        StagedDirectory directory;
        const std::string held = ".picture.png.0.part", left = ".picture.png.1.part";
        directory.writeFile(held, "being written");
        directory.writeFile(left, "left by a run that ended");
        const int writer = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);

        removeAbandonedTemporaryFiles(".", anyName);
        EXPECT_TRUE(directory.hasFile(held)) << "a file still being written was removed";
        EXPECT_FALSE(directory.hasFile(left));

        close(writer);
        removeAbandonedTemporaryFiles(".", anyName);
        EXPECT_FALSE(directory.hasFile(held));
    }

    // The final name each hidden name stands for, as the filter is asked about it.
    TEST(AbandonedTemporaryFiles, AsksAboutTheFinalNameOfEveryHiddenNameAWriterMakes)
    {
        StagedDirectory directory;
        for (const char* name : {".a.png.0.part", ".b.c.png.12.part", ".d.png.x.part", ".e.png..part",
                                 ".f.png.01.part", "g.png.0.part", ".h.png.0.part.old", "..part"})
            directory.writeFile(name, "");
        std::set<std::string> asked;
        removeAbandonedTemporaryFiles(".", [&](const std::string& name) {
            asked.insert(name);
            return false;
        });
        EXPECT_EQ(asked, (std::set<std::string>{"a.png", "b.c.png"}));
    }

    // What writeNewFile leaves: the new name with every byte and nothing beside it.
    TEST(NewFile, LeavesTheBytesUnderTheNameAndNothingBeside)
    {
        StagedDirectory directory;
        const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
        ASSERT_TRUE(writeNewFile("picture.png", std::string(100000, 'p')));
        EXPECT_EQ(directory.readFile("picture.png"), std::string(100000, 'p'));
        EXPECT_FALSE(writeNewFile("picture.png", "other bytes"));
        EXPECT_EQ(directory.readFile("picture.png"), std::string(100000, 'p'));
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before + 1);
    }
}
