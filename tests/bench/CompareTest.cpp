// The compare command (scripts/bench.sh) as a user runs it, on this build's benchmark programs and
// stage: the folder it writes per run, its records, table, chart and screenshots, its refusals of
// bad options, a benchmark that fails; and scripts/run.sh falling back to it without a display.
#include "ProgramRun.h"
#include "RgbImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
    const std::string sourceDir = KESTRIN_SOURCE_DIR;
    const std::string buildDir = KESTRIN_BUILD_DIR;

    // Every row the compare runs: the deliverables and the tuned rows of v1_dynamic.
    const std::vector<std::pair<std::string, std::string>> expectedRows{
        {"v1_dynamic", ""}, {"v1_dynamic", "a"}, {"v1_dynamic", "b"}, {"v1_dynamic", "c"},
        {"v1_static", ""},  {"v2_dynamic", ""},  {"v2_static", ""}};

    // The stage's ogre.cfg asks for a 1280 x 720 window; the chart has a fixed size.
    const int windowWidth = 1280, windowHeight = 720;
    const int chartWidth = 1600, chartHeight = 1000;

    std::string rowName(const std::string& variant, const std::string& tuning)
    {
        return tuning.empty() ? variant : variant + "_tuned_" + tuning;
    }

    struct ScriptResult
    {
        int exitCode = -1;
        std::string output;  // standard output, then standard error
    };

    struct Environment
    {
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    };

    ScriptResult runScript(const std::string& script, const std::vector<std::string>& arguments,
                           const Environment& environment = {})
    {
        RunOptions options;
        options.arguments = arguments;
        options.setEnvironment = environment.set;
        options.unsetEnvironment = environment.unset;
        ProgramRun run(sourceDir + "/scripts/" + script, fs::current_path().string(), options);
        const int exitCode = run.waitForExit();
        return {exitCode, run.standardOutput() + run.standardError()};
    }

    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<fs::path> foldersIn(const fs::path& parent)
    {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(parent))
            if (entry.is_directory())
                folders.push_back(entry.path());
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    // Colours above the overlay's panels, where the field shows from the start camera.
    std::size_t sceneColours(const RgbImage& image)
    {
        std::set<std::uint32_t> colours;
        for (int y = 0; y < std::min(image.height, 500); ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const Rgb p = image.at(x, y);
                colours.insert((std::uint32_t(p.r) << 16) | (p.g << 8) | p.b);
            }
        return colours.size();
    }

    // A parent folder for the compare's output folders, removed with the test.
    class CompareTest : public ::testing::Test
    {
    protected:
        fs::path parent;

        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrin-compare-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            parent = pattern;
        }

        void TearDown() override
        {
            std::error_code ignored;
            fs::remove_all(parent, ignored);
        }

        Environment shortRuns(int rounds) const
        {
            return {{{"BUILD_DIR", buildDir},
                     {"BENCH_OUT", parent.string()},
                     {"BENCH_ROUNDS", std::to_string(rounds)},
                     {"BENCH_FRAMES", "3"},
                     {"BENCH_WARMUP", "1"}},
                    {}};
        }
    };

    // Everything one run of the compare leaves in its folder, and the table it printed.
    void expectCompleteRun(const fs::path& folder, int rounds, const std::string& printed)
    {
        SCOPED_TRACE(folder.string());
        const json results = json::parse(readFile(folder / "results.json"));

        for (const char* fact : {"cpu_model", "kernel", "gl_renderer", "engine_version", "date",
                                 "git_commit"})
            EXPECT_FALSE(results["machine"][fact].get<std::string>().empty()) << fact;
        EXPECT_GT(results["machine"]["nproc"].get<int>(), 0);

        // One record per row per round, every one a full run of the frames asked for.
        std::map<std::string, std::vector<json>> recordsOfRow;
        std::set<std::pair<std::string, int>> seen;
        for (const json& record : results["records"])
        {
            const std::string tuning = record["tuning"].is_null() ? "" : record["tuning"].get<std::string>();
            const std::string row = rowName(record["variant"], tuning);
            EXPECT_TRUE(seen.emplace(row, record["round"].get<int>()).second) << row << " twice in a round";
            EXPECT_EQ(record["frames"]["measured"], 3) << row;
            EXPECT_EQ(record["frame_trace_ms"].size(), 3u) << row;
            recordsOfRow[row].push_back(record);
        }
        EXPECT_EQ(results["records"].size(), expectedRows.size() * rounds);

        // Each row's summary is made of that row's records alone: a tuned row shares its
        // variant with the deliverable it changes.
        ASSERT_EQ(results["rows"].size(), expectedRows.size());
        const std::string table = readFile(folder / "results.md");
        for (size_t i = 0; i < expectedRows.size(); ++i)
        {
            const auto& [variant, tuning] = expectedRows[i];
            const std::string row = rowName(variant, tuning);
            SCOPED_TRACE(row);
            const json& summary = results["rows"][i];
            EXPECT_EQ(summary["row"], row);
            ASSERT_EQ(recordsOfRow[row].size(), size_t(rounds));
            std::vector<double> medians;
            for (const json& record : recordsOfRow[row])
                medians.push_back(record["frame_ms"]["median"]);
            EXPECT_DOUBLE_EQ(summary["frame_ms"]["median"].get<double>(), median(medians));
            EXPECT_LE(summary["frame_ms"]["min"].get<double>(), summary["frame_ms"]["median"].get<double>());
            EXPECT_GE(summary["frame_ms"]["max"].get<double>(), summary["frame_ms"]["median"].get<double>());

            const std::string label = recordsOfRow[row].front()["label"];
            EXPECT_NE(table.find("| " + label + " "), std::string::npos) << "no table row " << label;

            const std::optional<RgbImage> screenshot = readPng((folder / ("screenshot_" + row + ".png")).string());
            ASSERT_TRUE(screenshot) << "no screenshot of " << row;
            EXPECT_EQ(screenshot->width, windowWidth);
            EXPECT_EQ(screenshot->height, windowHeight);
            // The textured cubes, not an empty or black window.
            EXPECT_GT(sceneColours(*screenshot), 50u);
        }
        EXPECT_DOUBLE_EQ(results["rows"][4]["ratio_to_v1_static"].get<double>(), 1.0);

        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(printed.find(line), std::string::npos) << "not printed: " << line;

        const std::optional<RgbImage> chart = readPng((folder / "chart.png").string());
        ASSERT_TRUE(chart) << "chart.png is no readable PNG";
        EXPECT_EQ(chart->width, chartWidth);
        EXPECT_EQ(chart->height, chartHeight);
    }
}

TEST_F(CompareTest, EachRunWritesItsOwnFolderOfRecordsTableChartAndScreenshots)
{
    const ScriptResult first = runScript("bench.sh", {}, shortRuns(2));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const ScriptResult second = runScript("bench.sh", {"--rounds", "1"}, shortRuns(2));
    ASSERT_EQ(second.exitCode, 0) << second.output;

    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 2u);
    // Named by their start time, so the earlier run sorts first.
    expectCompleteRun(folders[0], 2, first.output);
    expectCompleteRun(folders[1], 1, second.output);
    // Progress names each row as it runs.
    for (const auto& [variant, tuning] : expectedRows)
        EXPECT_NE(first.output.find("round 2/2  " + rowName(variant, tuning) + " "), std::string::npos);
}

TEST_F(CompareTest, AFailingBenchmarkEndsTheCompareNamingItsRowAndLog)
{
    // A build tree of the real programs whose stage lists a resource location that is not there.
    const fs::path build = parent / "build";
    const fs::path stage = build / "stage";
    fs::create_directories(stage);
    fs::create_directory_symlink(fs::path(buildDir) / "bench", build / "bench");
    for (const char* name : {"plugins.cfg", "ogre.cfg", "resources.cfg"})
        fs::copy_file(fs::path(buildDir) / "stage" / name, stage / name);
    fs::create_directory_symlink(fs::path(buildDir) / "stage" / "media", stage / "media");
    std::ofstream(stage / "resources.cfg", std::ios::app) << "FileSystem=media/no-such-folder\n";

    Environment environment = shortRuns(1);
    environment.set["BUILD_DIR"] = build.string();
    environment.set["BENCH_OUT"] = (parent / "out").string();
    const ScriptResult result = runScript("bench.sh", {}, environment);

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("v1_dynamic failed in round 1"), std::string::npos) << result.output;
    const std::vector<fs::path> folders = foldersIn(parent / "out");
    ASSERT_EQ(folders.size(), 1u);
    const fs::path log = folders[0] / "logs" / "v1_dynamic-round1.log";
    EXPECT_NE(result.output.find(log.string()), std::string::npos) << result.output;
    EXPECT_NE(readFile(log).find("no-such-folder"), std::string::npos) << readFile(log);
    EXPECT_FALSE(fs::exists(folders[0] / "results.json"));
}

struct BadRequest
{
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* message;
};

void PrintTo(const BadRequest& request, std::ostream* os)
{
    *os << request.name;
}

class CompareRefusesTest : public CompareTest, public ::testing::WithParamInterface<BadRequest>
{
};

TEST_P(CompareRefusesTest, WithAMessageAndUsageCodeBeforeRunningAnything)
{
    const BadRequest& request = GetParam();
    std::vector<std::string> arguments = request.arguments;
    for (std::string& argument : arguments)
        if (argument == "FILE_IN_THE_WAY")
        {
            std::ofstream(parent / "file") << "not a folder\n";
            argument = (parent / "file" / "results").string();
        }
    Environment environment{{{"BUILD_DIR", buildDir}, {"BENCH_OUT", parent.string()}}, {}};
    environment.set.insert(request.environment.begin(), request.environment.end());

    const ScriptResult result = runScript("bench.sh", arguments, environment);

    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(request.message), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("--rounds N"), std::string::npos) << "no usage in " << result.output;
    EXPECT_TRUE(foldersIn(parent).empty()) << "a refused request wrote an output folder";
}

INSTANTIATE_TEST_SUITE_P(
    BadOptions, CompareRefusesTest,
    ::testing::Values(
        BadRequest{"NegativeRounds", {"--rounds", "-1"}, {}, "--rounds must be a whole number, not '-1'"},
        BadRequest{"WordForFrames", {"--frames", "ten"}, {}, "--frames must be a whole number, not 'ten'"},
        BadRequest{"FractionOfWarmup", {"--warmup", "1.5"}, {}, "--warmup must be a whole number, not '1.5'"},
        BadRequest{"NoFrames", {"--frames", "0"}, {}, "--frames must be at least 1, not 0"},
        BadRequest{"HugeRounds", {"--rounds", "99999999999999999999"}, {}, "--rounds is too large"},
        BadRequest{"MissingValue", {"--rounds"}, {}, "--rounds needs a value"},
        BadRequest{"UnknownOption", {"--speed", "2"}, {}, "unknown option '--speed'"},
        BadRequest{"BadVariable", {}, {{"BENCH_FRAMES", "abc"}}, "BENCH_FRAMES must be a whole number, not 'abc'"},
        BadRequest{"OutputUnderAFile", {"--out", "FILE_IN_THE_WAY"}, {}, "cannot write the output folder"},
        BadRequest{"OutputInProc", {"--out", "/proc/kestrin-results"}, {}, "cannot write the output folder '/proc/kestrin-results'"}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

struct MissingDisplay
{
    const char* name;
    Environment environment;
};

void PrintTo(const MissingDisplay& display, std::ostream* os)
{
    *os << display.name;
}

class RunScriptTest : public CompareTest, public ::testing::WithParamInterface<MissingDisplay>
{
};

TEST_P(RunScriptTest, WithoutADisplayRunsTheCompareOnXvfbAndSaysWhereItsFilesAre)
{
    Environment environment = shortRuns(1);
    environment.set.insert(GetParam().environment.set.begin(), GetParam().environment.set.end());
    environment.unset = GetParam().environment.unset;

    const ScriptResult result = runScript("run.sh", {}, environment);

    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("running the compare"), std::string::npos) << result.output;
    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 1u);
    std::vector<fs::path> named{folders[0] / "results.md", folders[0] / "chart.png"};
    for (const auto& [variant, tuning] : expectedRows)
        named.push_back(folders[0] / ("screenshot_" + rowName(variant, tuning) + ".png"));
    for (const fs::path& file : named)
    {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_NE(result.output.find(file.string()), std::string::npos) << "not named: " << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NoDisplay, RunScriptTest,
    ::testing::Values(MissingDisplay{"Unset", {{}, {"DISPLAY"}}},
                      MissingDisplay{"NotOpenable", {{{"DISPLAY", ":4097"}}, {}}}),
    [](const ::testing::TestParamInfo<MissingDisplay>& info) { return std::string(info.param.name); });
