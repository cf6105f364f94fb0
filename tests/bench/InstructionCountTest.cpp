// The compare's instruction-count mode (scripts/bench.sh --instructions) as a user runs it, on
// this build's benchmark programs with few frames: the records and split it writes, how well a
// count repeats, a row whose program fails, an interruption, a machine without valgrind and
// refused requests; and the sweep counted the same way (scripts/sweep.sh --instructions).
#include "AllowedCpus.h"
#include "ProgramRun.h"
#include "RgbImage.h"
#include "SchemaCheck.h"
#include "StoppedCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
    const std::string sourceDir = KESTRIN_SOURCE_DIR;
    const std::string buildDir = KESTRIN_BUILD_DIR;
    const char* const categories[] = {"own", "engine", "input", "gl", "c_cpp", "other"};
    // On one pair of CPUs a count runs its programs under callgrind one after another, minutes
    // on a loaded machine; the set's time limit (tests/CMakeLists.txt) lies above this.
    const std::chrono::seconds countPatience(600);

    // A file that cannot be opened gives an empty string rather than an error. The caller's next
    // step then fails instead: json::parse throws on empty text, and a search for a message finds
    // nothing.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The one output folder a run of the mode made under the parent.
    fs::path onlyFolderIn(const fs::path& parent)
    {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(parent))
            if (entry.is_directory())
                folders.push_back(entry.path());
        // Non-fatal because the function returns a value, which gtest's ASSERT macros do not
        // allow. With no folder the parent itself goes back, so front() is not called on an empty
        // vector and the caller fails on the missing results file.
        EXPECT_EQ(folders.size(), 1u) << parent;
        return folders.empty() ? parent : folders.front();
    }

    // The runs at a time that the count's plan line announces; 0 before it is printed.
    int runsAtATime(const std::string& output)
    {
        static const std::regex plan(" runs under callgrind, ([0-9]+) at a time ");
        std::smatch found;
        return std::regex_search(output, found, plan) ? std::stoi(found[1]) : 0;
    }

    // Whether the process still runs the hanging program's "sleep 3600". A process that has
    // ended is no longer running although it is still listed until its parent collects it: once
    // the run's shells have ended that parent is the system's init, which may take its time.
    bool runsTheHangingProgram(pid_t pid)
    {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t name = stat.rfind(')');
        if (name == std::string::npos || stat.compare(name, 3, ") Z") == 0 ||
            stat.compare(name, 3, ") X") == 0)
            return false;
        return readFile("/proc/" + std::to_string(pid) + "/cmdline") == std::string("sleep\0" "3600\0", 11);
    }

    // The pointer leads into the caller's document, so results must outlive it and stay unchanged.
    // Null means no row has that name; callers assert on that before they dereference. The
    // document must hold "rows", as the const operator[] cannot add a missing key.
    const json* rowNamed(const json& results, const std::string& name)
    {
        for (const json& row : results["rows"])
            if (row["row"] == name)
                return &row;
        return nullptr;
    }

    // valgrind cannot run a program built with AddressSanitizer: both replace the allocator and
    // claim the same address ranges.
    const char* const sanitizedSkip =
        "valgrind cannot run the AddressSanitizer build's programs; the normal build counts them";

    class InstructionCountTest : public ::testing::Test
    {
    protected:
        fs::path parent;

        void SetUp() override
        {
            // mkdtemp overwrites the six X in place, hence a writable string and not a path. The
            // member is set after success alone: if the call fails, parent stays empty, the test
            // body is skipped, and TearDown, which still runs, has nothing to remove.
            std::string pattern = (fs::temp_directory_path() / "kestrin-instructions-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            parent = pattern;
        }

        void TearDown() override
        {
            std::error_code ignored;
            // Symbolic links are removed as links and not followed, so the real build tree and
            // /usr/bin that tests link to from here keep their files. The error_code form does not
            // throw, so a leftover that cannot be deleted does not fail the test.
            fs::remove_all(parent, ignored);
        }

        // A build tree whose stage is this build's and whose benchmark programs are this build's,
        // but for the ones replaced by a shell script of the test's.
        fs::path buildWith(const std::map<std::string, std::string>& scripts) const
        {
            const fs::path build = parent / "build";
            fs::create_directories(build / "bench");
            fs::create_directory_symlink(fs::path(buildDir) / "stage", build / "stage");
            // Programs are linked one by one, not as a whole directory, so that a single one can
            // be swapped for a script without touching this build's own bench folder.
            for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(buildDir) / "bench"))
                if (entry.path().filename().string().rfind("kestrin_", 0) == 0)
                    fs::create_symlink(entry.path(), build / "bench" / entry.path().filename());
            for (const auto& [program, text] : scripts)
            {
                const fs::path path = build / "bench" / program;
                // The link must go before the script is written: opening the path for writing
                // would follow it and overwrite the real benchmark program in this build. For a
                // name that has no link, remove does nothing.
                fs::remove(path);
                std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
                // A newly created file has no execute permission, and the script is started as a
                // program. The stream above is a temporary, closed at the end of its statement, so
                // the text is complete by now.
                fs::permissions(path, fs::perms::owner_all);
            }
            return build;
        }

        RunOptions count(const std::vector<std::string>& arguments, const fs::path& build) const
        {
            RunOptions options;
            options.arguments = {"--instructions"};
            options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
            options.arguments.insert(options.arguments.end(), {"--out", (parent / "out").string()});
            options.setEnvironment = {{"BUILD_DIR", build.string()}};
            options.patience = countPatience;
            return options;
        }
    };

    void expectSplitAddsUp(const json& scope, const std::string& name)
    {
        SCOPED_TRACE(name);
        const double total = scope["instructions"];
        EXPECT_GT(total, 0);
        // Both splits share the count out: by the object that holds the code, and by nearest caller.
        for (const char* split : {"categories", "by_caller"})
        {
            double sum = 0;
            // A category missing from the split counts as zero, so the record may omit those that
            // spent nothing.
            for (const char* category : categories)
                sum += scope[split].value(category, 0.0);
            // The tolerance is relative, as counts differ widely in size: a total of 5,000,000
            // instructions may be off by 5. That leaves room for rounding in the written figures
            // but not for a lost category.
            EXPECT_NEAR(sum, total, 1e-6 * total) << split;
        }
    }
}

TEST_F(InstructionCountTest, CountsEachRowSplitByWhoSpendsThemAndNamesARowThatFailsWithItsLog)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    const fs::path build = buildWith({{"kestrin_bench_v2_dynamic", "echo 'broken on purpose' >&2\nexit 3"}});
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(),
                   count({"--row", "v2_static|kestrin_bench_v2_static||bare_still",
                          "--row", "bare_still|kestrin_plain_field|--scene still|",
                          "--row", "v2_dynamic|kestrin_bench_v2_dynamic||",
                          "--frames", "1,2", "--repeat", "v2_static"}, build));
    const int exitCode = run.waitForExit();
    const std::string output = run.standardOutput() + run.standardError();

    EXPECT_EQ(exitCode, 1) << output;
    const fs::path folder = onlyFolderIn(parent / "out");
    EXPECT_TRUE(matchesItsSchema(folder / "results.json"));
    const json results = json::parse(readFile(folder / "results.json"));
    ASSERT_EQ(results["rows"].size(), 3u);
    EXPECT_EQ(results["settings"]["lp_num_threads"], 2);

    const json* counted = rowNamed(results, "v2_static");
    ASSERT_NE(counted, nullptr);
    ASSERT_EQ((*counted)["status"], "counted") << counted->dump(2);
    EXPECT_GT((*counted)["frames"]["long"], (*counted)["frames"]["short"]);
    expectSplitAddsUp((*counted)["per_frame"], "per frame");
    expectSplitAddsUp((*counted)["startup"], "start-up");
    // The field is built by the program's own code at start-up.
    EXPECT_GT((*counted)["startup"]["categories"].value("own", 0.0), 0);
    EXPECT_FALSE((*counted)["startup"]["top_own"].empty());
    EXPECT_TRUE(fs::is_regular_file(folder / "rows" / "v2_static.tsv"));

    const json* bare = rowNamed(results, "bare_still");
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ((*bare)["status"], "counted") << bare->dump(2);
    expectSplitAddsUp((*bare)["per_frame"], "bare engine per frame");
    for (const char* scope : {"per_frame", "startup"})
        EXPECT_DOUBLE_EQ((*counted)["ratio_to_bare"][scope].get<double>(),
                         (*counted)[scope]["instructions"].get<double>() /
                             (*bare)[scope]["instructions"].get<double>())
            << scope;

    // Both runs are the same process up to the first frame, and the short run counted again is
    // the same run. Not to the instruction: on a busy machine the same run's counts moved by up
    // to 0.14 % between runs, as the threads' timing does; a frame counted into the wrong scope
    // moves them by some 3 %.
    const double sameRun = 0.5;
    EXPECT_LT((*counted)["startup"]["difference_pct"].get<double>(), sameRun);
    ASSERT_TRUE(results["repeat"].is_object()) << results.dump(2);
    EXPECT_EQ(results["repeat"]["row"], "v2_static");
    EXPECT_LT(results["repeat"]["difference_pct"].get<double>(), sameRun) << results["repeat"].dump();

    const json* failed = rowNamed(results, "v2_dynamic");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ((*failed)["status"], "failed");
    const std::string log = (*failed)["log"];
    EXPECT_NE(readFile(log).find("broken on purpose"), std::string::npos) << log;
    EXPECT_NE(output.find("v2_dynamic failed under the counter; its log: " + log), std::string::npos) << output;

    const std::string table = readFile(folder / "results.md");
    EXPECT_NE(table.find("| v2_static  | "), std::string::npos) << table;
    EXPECT_NE(table.find("LP_NUM_THREADS=2"), std::string::npos) << table;
    EXPECT_NE(output.find(table.substr(0, table.find('\n'))), std::string::npos) << "table not printed";
    const std::optional<RgbImage> chart = readPng((folder / "chart.png").string());
    ASSERT_TRUE(chart) << "chart.png is no readable PNG";
    EXPECT_GT(chart->width, 0);
}

// A signal while runs go: Ctrl-C to the command's process group as a terminal sends it, SIGTERM
// or SIGHUP to the command alone as a supervisor sends them; the code the count then ends with.
struct CountStop
{
    const char* name;
    int signal;
    bool toGroup;
    int exitCode;
};

void PrintTo(const CountStop& stop, std::ostream* os)
{
    *os << stop.name;
}

class InstructionCountStopTest : public InstructionCountTest, public ::testing::WithParamInterface<CountStop>
{
};

TEST_P(InstructionCountStopTest, InterruptedItEndsTheRunsStillGoingAndKeepsTheRowsItFinished)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    // A program that never ends, and tells where it is: each of its runs adds its process.
    const fs::path pidFile = parent / "hanging.pids";
    const fs::path build =
        buildWith({{"kestrin_bench_v1_dynamic", "echo $$ >> " + pidFile.string() + "\nexec sleep 3600"}});
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(),
                   count({"--row", "v2_static|kestrin_bench_v2_static||", "--row",
                          "v1_dynamic|kestrin_bench_v1_dynamic||", "--frames", "1,2", "--repeat", "none"},
                         build));
    // Progress names each run as it ends, counted or not.
    const auto linesOfRow = [&] {
        std::istringstream lines(run.standardOutput());
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);)
            if (line.find(" v2_static ") != std::string::npos)
                found.push_back(line);
        return found;
    };
    const auto hangingRuns = [&] {
        std::istringstream lines(readFile(pidFile));
        std::vector<pid_t> found;
        for (pid_t pid; lines >> pid;)
            found.push_back(pid);
        return found;
    };
    // The long runs go first. With one run at a time (one pair of CPUs, or little memory) the
    // hanging row's long run holds the only place before v2_static's short run can start, so no
    // row can finish; with two or more, v2_static finishes beside the hanging runs.
    int atATime = 0;
    ASSERT_TRUE(run.pollUntil("the count's plan",
                              [&] { return (atATime = runsAtATime(run.standardOutput())) > 0; }))
        << run.standardOutput() << run.standardError();
    const std::size_t finishing = atATime == 1 ? 1 : 2;
    ASSERT_TRUE(run.pollUntil("v2_static's runs to end and a hanging run to start", [&] {
        return linesOfRow().size() == finishing && !hangingRuns().empty();
    })) << run.standardOutput() << run.standardError();
    for (const std::string& line : linesOfRow())
        EXPECT_NE(line.find(" frames, "), std::string::npos) << line;
    const std::vector<pid_t> hanging = hangingRuns();

    if (GetParam().toGroup)
        run.interrupt();
    else
        run.sendSignal(GetParam().signal);
    const int exitCode = run.waitForExit();
    const std::string output = run.standardOutput() + run.standardError();

    EXPECT_EQ(exitCode, GetParam().exitCode) << output;
    EXPECT_NE(output.find("interrupted"), std::string::npos) << output;
    for (const pid_t pid : hanging)
        EXPECT_FALSE(runsTheHangingProgram(pid))
            << "the run still going, process " << pid << ", was left running";
    EXPECT_TRUE(matchesItsSchema(onlyFolderIn(parent / "out") / "results.json"));
    const json results = json::parse(readFile(onlyFolderIn(parent / "out") / "results.json"));
    EXPECT_TRUE(results["interrupted"].get<bool>());
    EXPECT_EQ(results["settings"]["interrupted"], true);
    const json* kept = rowNamed(results, "v2_static");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ((*kept)["status"], finishing == 2 ? "counted" : "not counted");
    const json* cut = rowNamed(results, "v1_dynamic");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ((*cut)["status"], "not counted");
}

INSTANTIATE_TEST_SUITE_P(Signals, InstructionCountStopTest,
                         ::testing::Values(CountStop{"CtrlC", SIGINT, true, 130}, CountStop{"Term", SIGTERM, false, 143},
                                           CountStop{"Hangup", SIGHUP, false, 129}),
                         [](const ::testing::TestParamInfo<CountStop>& info) { return std::string(info.param.name); });

// A signal to the count's process group once every run has finished, while the analysis writes
// the results (held there): they are written whole all the same, saying they were interrupted,
// and the count ends with the signal's code.
class InstructionCountLateSignalTest : public InstructionCountTest,
                                       public ::testing::WithParamInterface<stopped_command::GroupSignal>
{
};

TEST_P(InstructionCountLateSignalTest, WhileTheResultsAreWrittenLetsThemBeWrittenWhole)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    const stopped_command::AnalysisHold hold(parent / "hold");
    RunOptions options = count({"--row", "v1_static|kestrin_bench_v1_static|--side 3|", "--frames", "1,2",
                                "--repeat", "none"}, buildDir);
    options.setEnvironment["PATH"] = hold.path();
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    const std::optional<int> exitCode = stopped_command::signalWhileHeld(run, hold, GetParam().signal);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, GetParam().exitCode) << run.standardOutput() << run.standardError();

    const fs::path folder = onlyFolderIn(parent / "out");
    EXPECT_TRUE(matchesItsSchema(folder / "results.json"));
    const json results = json::parse(readFile(folder / "results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
    EXPECT_EQ(results["settings"]["interrupted"], true);
    const json* row = rowNamed(results, "v1_static");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["status"], "counted") << row->dump(2);
    EXPECT_NE(readFile(folder / "results.md").find("| v1_static "), std::string::npos);
    EXPECT_TRUE(readPng((folder / "chart.png").string()));
    EXPECT_EQ(run.standardError().find("Traceback"), std::string::npos) << run.standardError();
}

INSTANTIATE_TEST_SUITE_P(Signals, InstructionCountLateSignalTest, stopped_command::everyStop, stopped_command::nameOf);

// A small tmpfs, nearly full, as the output parent: the count ends with 1 naming the folder, and
// what it leaves there is whole.
TEST_F(InstructionCountTest, OutputOnANearlyFullDiskEndsNamingTheFolderWithNoFileCutShort)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small full file system needs root";
    const fs::path disk = parent / "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        filler << std::string(64 * 1024 - 12 * 1024, 'x');
    }
    // A program that fails at once writes its log; the folder cannot take it all.
    const fs::path build = buildWith({{"kestrin_bench_v1_static", "yes 'a line of output' | head -c 40000\nexit 3"}});
    RunOptions options = count({"--row", "v1_static|kestrin_bench_v1_static||", "--frames", "1,2", "--repeat", "none"}, build);
    options.arguments.back() = (disk / "out").string();
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    const int exitCode = run.waitForExit();
    const std::string output = run.standardOutput() + run.standardError();

    EXPECT_EQ(exitCode, 1) << output;
    EXPECT_NE(output.find("into the output folder '" + (disk / "out").string()), std::string::npos) << output;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(disk / "out"))
    {
        SCOPED_TRACE(entry.path().string());
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a part-written file was left";
        if (entry.is_regular_file())
        {
            EXPECT_GT(fs::file_size(entry.path()), 0u);
        }
    }
    umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(InstructionCountTest, WithoutValgrindItNamesThePackageAndExitsWithTwo)
{
    // Every program of /usr/bin but valgrind's.
    const fs::path bin = parent / "bin";
    // PATH is replaced as a whole below, so the script must still find the shell tools it uses;
    // the links supply them. The prefix test also drops valgrind's helper programs, whose names
    // start the same way.
    fs::create_directory(bin);
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/bin"))
        if (entry.path().filename().string().rfind("valgrind", 0) != 0)
            fs::create_symlink(entry.path(), bin / entry.path().filename());
    RunOptions options = count({}, buildDir);
    options.setEnvironment["PATH"] = bin.string();
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    const int exitCode = run.waitForExit();
    const std::string output = run.standardOutput() + run.standardError();

    EXPECT_EQ(exitCode, 2) << output;
    EXPECT_NE(output.find("needs valgrind (Debian package valgrind)"), std::string::npos) << output;
    // The script may create the parent output folder or not; what counts is that no run folder is
    // left in it.
    EXPECT_TRUE(!fs::exists(parent / "out") || fs::is_empty(parent / "out")) << "a refused count wrote an output folder";
}

TEST_F(InstructionCountTest, CountedSweepSetsEachPointAgainstTheEntitiesPointOfItsSideAndMode)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    RunOptions options;
    options.arguments = {"--instructions", "--quick", "--sides", "3", "--modes", "static",
                         "--techniques", "HWInstancingBasic,raw-gl", "--out", (parent / "out").string()};
    options.setEnvironment = {{"BUILD_DIR", buildDir}};
    options.patience = countPatience;
    ProgramRun run(sourceDir + "/scripts/sweep.sh", parent.string(), options);
    const int exitCode = run.waitForExit();
    ASSERT_EQ(exitCode, 0) << run.standardOutput() << run.standardError();

    const fs::path folder = onlyFolderIn(parent / "out");
    EXPECT_TRUE(matchesItsSchema(folder / "results.json"));
    const json results = json::parse(readFile(folder / "results.json"));
    const json* entities = rowNamed(results, "fixed-static-entities-3");
    ASSERT_NE(entities, nullptr) << "the entities point was not counted with the others";
    ASSERT_EQ((*entities)["status"], "counted") << entities->dump(2);
    for (const char* name : {"fixed-static-HWInstancingBasic-3", "fixed-static-raw-gl-3"})
    {
        SCOPED_TRACE(name);
        const json* point = rowNamed(results, name);
        ASSERT_NE(point, nullptr);
        ASSERT_EQ((*point)["status"], "counted") << point->dump(2);
        EXPECT_GT((*point)["per_frame"]["instructions"].get<double>(), 0);
        EXPECT_EQ((*point)["bare_row"], "fixed-static-entities-3");
        EXPECT_DOUBLE_EQ((*point)["ratio_to_bare"]["per_frame"].get<double>(),
                         (*point)["per_frame"]["instructions"].get<double>() /
                             (*entities)["per_frame"]["instructions"].get<double>());
    }
    const std::string table = readFile(folder / "results.md");
    EXPECT_NE(table.find("× entities, same side, mode and view"), std::string::npos) << table;
    // The engine's techniques ordered at the side, the cheapest set against the GL floor.
    ASSERT_EQ(results["orders"].size(), 1u) << results.dump(2);
    const json& place = results["orders"][0];
    EXPECT_EQ(place["view"], "fixed");
    EXPECT_EQ(place["order"].size(), 2u);
    EXPECT_TRUE(place["cheapest_over_floors"]["raw-gl"]["ratio"].is_number()) << place;
    EXPECT_NE(table.find("## Techniques ordered per side"), std::string::npos) << table;
}

// The decision preset: the whole field in view, the repeat at the largest side, the decision
// table with its sentence and the GL floor apart, and its chart; each row keeps what it drew.
TEST_F(InstructionCountTest, DecisionPresetRanksTheTechniquesPerModeWithTheFloorsApart)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    ProgramRun run(sourceDir + "/scripts/sweep.sh", parent.string(),
                   count({"--decide", "--quick", "--sides", "3,4", "--modes", "static", "--techniques",
                          "HWInstancingBasic,raw-gl"},
                         buildDir));
    ASSERT_EQ(run.waitForExit(), 0) << run.standardOutput() << run.standardError();

    const fs::path folder = onlyFolderIn(parent / "out");
    const json results = json::parse(readFile(folder / "results.json"));
    EXPECT_EQ(results["repeat"]["row"], "whole-static-HWInstancingBasic-4") << results["repeat"];
    const json* row = rowNamed(results, "whole-static-HWInstancingBasic-4");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ((*row)["cubes"]["cubes"], 16) << row->dump(2);
    EXPECT_EQ((*row)["cubes"]["in_frustum"], 16) << row->dump(2);
    const json& still = results["decision"]["static"];
    EXPECT_EQ(still["sides"], json::array({3, 4}));
    ASSERT_EQ(still["floors"].size(), 1u);
    EXPECT_EQ(still["floors"][0]["floor"], "raw-gl");
    std::set<std::string> ranked;
    for (const json& technique : still["techniques"])
        ranked.insert(technique["technique"].get<std::string>());
    EXPECT_EQ(ranked, (std::set<std::string>{"HWInstancingBasic", "entities"}));
    const std::string table = readFile(folder / "results.md");
    for (const char* text : {"## Decision table: the whole field in view, counted", "three quarters",
                             "For 16 still cubes here, ", "## The GL floors", "- **raw-gl**: "})
        EXPECT_NE(table.find(text), std::string::npos) << text;
    EXPECT_TRUE(readPng((folder / "decision.png").string()));
}

// Given the last three CPUs this test may use, every run stays on the first two of them, the X
// server and the rasteriser's threads included (the program's record says what it found), rather
// than on CPUs 0 and 1, and the odd one is named as unused.
TEST_F(InstructionCountTest, RunsStayOnThePairOfCpusTheCallerGave)
{
    if (KESTRIN_SANITIZED)
        GTEST_SKIP() << sanitizedSkip;
    const std::vector<int> allowed = allowedCpus();
    // With four or more CPUs the last three start at index 1 or later, so the pair differs from
    // the first allowed ones: 0,1,2,3 gives the pair 1,2 and the odd one 3. It also keeps size() -
    // 3 from wrapping round.
    if (allowed.size() < 4)
        GTEST_SKIP() << "needs four CPUs to give the count a pair that is not the first and an odd one";
    const int first = allowed[allowed.size() - 3], second = allowed[allowed.size() - 2], odd = allowed.back();
    const std::string pair = std::to_string(first) + "," + std::to_string(second);
    RunOptions options = count({"--row", "v1_static|kestrin_bench_v1_static|--side 3|", "--frames", "1,2",
                                "--repeat", "none"}, buildDir);
    options.setEnvironment["CORES"] = pair + "," + std::to_string(odd);
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    ASSERT_EQ(run.waitForExit(), 0) << run.standardOutput() << run.standardError();

    const json results = json::parse(readFile(onlyFolderIn(parent / "out") / "results.json"));
    const json* row = rowNamed(results, "v1_static");
    ASSERT_NE(row, nullptr);
    // The program's record writes neighbouring CPUs as a range and others as a list: 2 and 3
    // become "2-3", 2 and 5 stay "2,5". The settings and the printed line keep the comma form in
    // both cases.
    const std::string seen = second == first + 1 ? std::to_string(first) + "-" + std::to_string(second) : pair;
    EXPECT_EQ((*row)["pinned_to"]["short"], seen) << row->dump(2);
    EXPECT_EQ((*row)["pinned_to"]["long"], seen) << row->dump(2);
    EXPECT_EQ(results["settings"]["cpu_pairs"], pair);
    EXPECT_NE(run.standardOutput().find("1 at a time on CPU pairs " + pair), std::string::npos) << run.standardOutput();
    EXPECT_NE(run.standardOutput().find("CPU " + std::to_string(odd) + " stays unused"), std::string::npos)
        << run.standardOutput();
}

// One refused request. The name becomes part of the test's name, so it may hold letters and digits
// but no spaces or dashes; message is a part of the output, not the whole. The environment comes
// last with a default so that most cases can leave it out.
struct BadCount
{
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
    std::map<std::string, std::string> environment = {};
};

void PrintTo(const BadCount& request, std::ostream* os)
{
    *os << request.name;
}

// The parameter comes through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class InstructionCountRefusesTest : public InstructionCountTest,
                                    public ::testing::WithParamInterface<BadCount>
{
};

// "{cpu}" in a case stands for the first CPU this test may use: a single CPU the caller gave.
std::string withFirstCpu(std::string text)
{
    const std::string cpu = std::to_string(allowedCpus().front());
    for (std::size_t at = text.find("{cpu}"); at != std::string::npos; at = text.find("{cpu}", at))
        text.replace(at, 5, cpu);
    return text;
}

TEST_P(InstructionCountRefusesTest, WithAMessageAndUsageCodeBeforeCountingAnything)
{
    RunOptions options = count(GetParam().arguments, buildDir);
    for (const auto& [name, value] : GetParam().environment)
        options.setEnvironment[name] = withFirstCpu(value);
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    const int exitCode = run.waitForExit();
    const std::string output = run.standardOutput() + run.standardError();

    EXPECT_EQ(exitCode, 2) << output;
    EXPECT_NE(output.find(withFirstCpu(GetParam().message)), std::string::npos) << output;
    EXPECT_NE(output.find("--frames SHORT,LONG"), std::string::npos) << "no usage in " << output;
    EXPECT_FALSE(fs::exists(parent / "out") && !fs::is_empty(parent / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, InstructionCountRefusesTest,
    ::testing::Values(
        BadCount{"LongNotLonger", {"--frames", "3,3"}, "--frames needs 1 <= SHORT < LONG, not '3,3'"},
        BadCount{"OneFrameCount", {"--frames", "5"}, "--frames takes two whole numbers SHORT,LONG, not '5'"},
        BadCount{"UnknownRow", {"--rows", "v1_dynamic,v3_static"}, "no row 'v3_static'"},
        BadCount{"RepeatNotCounted", {"--rows", "v1_dynamic", "--repeat", "v2_static"},
                 "--repeat v2_static is not among the rows counted"},
        BadCount{"RowWithoutProgram", {"--row", "mine"}, "--row takes NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION], not 'mine'"},
        BadCount{"RowAgainstNoRow", {"--row", "mine|kestrin_bench_v1_static||theirs"},
                 "row 'mine' is set against 'theirs', which is no row"},
        BadCount{"NoJobs", {"--jobs", "0"}, "--jobs must be at least 1, not 0"},
        BadCount{"UnknownOption", {"--rounds", "2"}, "unknown option '--rounds'"},
        BadCount{"OneCpu", {}, "every run counts on a pair of CPUs, and CORES ({cpu}) holds one", {{"CORES", "{cpu}"}}},
        BadCount{"CpusNotAList", {}, "CORES must list CPUs such as 0-3 or 0,1,4,5, not 'two'", {{"CORES", "two"}}}),
    [](const ::testing::TestParamInfo<BadCount>& info) { return std::string(info.param.name); });
