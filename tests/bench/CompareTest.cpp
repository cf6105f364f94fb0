// The compare command (scripts/bench.sh) as a user runs it, on this build's benchmark programs and
// stage: the folder it writes per run, its records, intervals, table, chart and screenshots, the
// machine as the processes found it, its refusals of bad options, a row whose program fails; and
// scripts/run.sh falling back to it without a display.
#include "AllowedCpus.h"
#include "ProgramRun.h"
#include "RgbImage.h"
#include "SchemaCheck.h"
#include "StoppedCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
    // The paths of the source tree and the build tree come in as macros at compile time. Scripts
    // are started from sourceDir, and buildDir is handed to them as BUILD_DIR, so they work on the
    // programs of this build.
    const std::string sourceDir = KESTRIN_SOURCE_DIR;
    const std::string buildDir = KESTRIN_BUILD_DIR;

    // Every row the compare runs: the deliverables, the tuned rows of v1_dynamic and the bare
    // engine's rows of the same scene.
    const std::vector<std::pair<std::string, std::string>> expectedRows{
        {"v1_dynamic", ""}, {"v1_dynamic", "a"}, {"v1_dynamic", "b"},   {"v1_dynamic", "c"},
        {"v1_static", ""},  {"v2_dynamic", ""},  {"v2_static", ""},     {"bare_dynamic", ""},
        {"bare_static", ""}, {"bare_still", ""}};

    // The bare-engine row each other row is set against.
    const std::map<std::string, std::string> bareRowOf{
        {"v1_dynamic", "bare_dynamic"}, {"v1_dynamic_tuned_a", "bare_dynamic"},
        {"v1_dynamic_tuned_b", "bare_dynamic"}, {"v1_dynamic_tuned_c", "bare_dynamic"},
        {"v1_static", "bare_static"}, {"v2_dynamic", "bare_dynamic"}, {"v2_static", "bare_still"}};

    // The stage's ogre.cfg asks for a 1280 x 720 window; the chart has a fixed size.
    const int windowWidth = 1280, windowHeight = 720;
    const int chartWidth = 1600, chartHeight = 1000;

    // Results, progress lines, logs and screenshot files go by this name, and the keys of
    // bareRowOf are spelled the same way. "v1_dynamic" with "a" gives "v1_dynamic_tuned_a"; an
    // empty tuning leaves the variant as it is.
    std::string rowName(const std::string& variant, const std::string& tuning)
    {
        return tuning.empty() ? variant : variant + "_tuned_" + tuning;
    }

    struct ScriptResult
    {
        int exitCode = -1;
        std::string output;  // standard output, then standard error
    };

    // What a test changes in a script's environment. It is a plain value, so a test can take the
    // one shortRuns makes and then replace or add single variables before the script starts.
    struct Environment
    {
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    };

    // pinTo: a CPU list to start the script under with taskset; empty for none.
    ScriptResult runScript(const std::string& script, const std::vector<std::string>& arguments,
                           const Environment& environment = {}, const std::string& pinTo = "")
    {
        RunOptions options;
        options.arguments = arguments;
        options.setEnvironment = environment.set;
        options.unsetEnvironment = environment.unset;
        std::string program = sourceDir + "/scripts/" + script;
        if (!pinTo.empty())
        {
            // taskset takes the script as an argument, so the script's path has to go into the
            // list before program is overwritten. Pinned to CPU 3 with "--rounds 1", the command
            // becomes /usr/bin/taskset -c 3 .../bench.sh --rounds 1.
            options.arguments.insert(options.arguments.begin(), {"-c", pinTo, program});
            program = "/usr/bin/taskset";
        }
        ProgramRun run(program, fs::current_path().string(), options);
        // The wait comes before either output is read, so the text is taken after the script has
        // ended and not midway.
        const int exitCode = run.waitForExit();
        return {exitCode, run.standardOutput() + run.standardError()};
    }

    // A file that cannot be opened gives an empty string and no error. A search in it then finds
    // nothing, a plain json::parse of it throws, and a parse told not to throw returns a discarded
    // value, so a missing file still fails the test that reads it.
    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Direct subfolders only: plain files in the parent are passed over, which lets tests keep a
    // file there and still count output folders. A parent that does not exist makes the iterator
    // throw.
    std::vector<fs::path> foldersIn(const fs::path& parent)
    {
        std::vector<fs::path> folders;
        for (const fs::directory_entry& entry : fs::directory_iterator(parent))
            if (entry.is_directory())
                folders.push_back(entry.path());
        // The directory iterator promises no order, while callers index the result by position.
        // Run folders are named by start time, so sorting by path puts them in the order they ran.
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    // As taskset -c writes a CPU list: runs of neighbours as first-last.
    std::string cpuList(const std::vector<int>& cpus)
    {
        // Expects the CPUs in ascending order. {0, 1, 2, 5} gives "0-2,5": from 0 the inner loop
        // moves last on to 2 and writes "0-2", then 5 stands alone behind a comma. Two neighbours
        // are a run as well, so {4, 5} gives "4-5".
        std::string list;
        for (size_t i = 0; i < cpus.size(); ++i)
        {
            size_t last = i;
            while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1)
                ++last;
            list += (list.empty() ? "" : ",") + std::to_string(cpus[i]) +
                    (last > i ? "-" + std::to_string(cpus[last]) : "");
            // Jumps to the end of the run just written; the loop's own ++i then steps to the first
            // CPU after it. Without this, 1 and 2 in the example would be written a second time.
            i = last;
        }
        return list;
    }

    // rounds: one round gives no interval.
    void expectBracketed(const json& interval, double value, const std::string& what, int rounds)
    {
        // With a single round the interval has to be an explicit null, so an interval of zero
        // width around the value would fail.
        if (rounds == 1)
        {
            EXPECT_TRUE(interval.is_null()) << what << ": " << interval;
            return;
        }
        // The shape is checked before the ends are read, because the next lines index both of
        // them.
        ASSERT_TRUE(interval.is_array() && interval.size() == 2) << what << ": " << interval;
        EXPECT_LE(interval[0].get<double>(), value) << what;
        EXPECT_GE(interval[1].get<double>(), value) << what;
    }

    // rounds: of the run; below three a ratio has an interval (from two rounds) but no verdict.
    void expectRatio(const json& ratio, const std::string& what, int rounds)
    {
        ASSERT_TRUE(ratio.is_object()) << what << ": " << ratio;
        const double value = ratio["value"];
        expectBracketed(ratio["ci95"], value, what, rounds);
        // Two rounds have already had their interval checked by expectBracketed, but a verdict
        // needs three. Below that, distinguishable is null rather than false, so "not judged"
        // stays apart from "judged and not told apart".
        if (rounds < 3)
        {
            EXPECT_TRUE(ratio["distinguishable"].is_null()) << what << ": " << ratio;
            EXPECT_EQ(ratio["verdict"], rounds == 1 ? "one round: no interval" : "too few rounds for a verdict")
                << what;
            return;
        }
        // The verdict is worked out again from the interval as written. [0.98, 1.03] holds 1.0, so
        // the ratio must be "not distinguishable"; [1.02, 1.10] does not, so it must be
        // "distinguishable". An end at exactly 1.0 counts as holding it.
        const bool spansOne = ratio["ci95"][0].get<double>() <= 1.0 && ratio["ci95"][1].get<double>() >= 1.0;
        EXPECT_EQ(ratio["distinguishable"].get<bool>(), !spansOne) << what;
        EXPECT_EQ(ratio["verdict"], spansOne ? "not distinguishable" : "distinguishable") << what;
    }

    // The cell of a table row (found by its label) under a column (found by its heading).
    std::string tableCell(const std::string& table, const std::string& label, const std::string& heading)
    {
        // Splits a Markdown table line at its bars and trims the spaces. "| Row | Frame |" gives
        // "", "Row", "Frame": the empty first cell comes from the leading bar. Heading and row
        // lines both have it, so a column's index is the same in both.
        auto cells = [](const std::string& line) {
            std::vector<std::string> found;
            std::istringstream in(line);
            for (std::string cell; std::getline(in, cell, '|');)
            {
                const size_t begin = cell.find_first_not_of(' '), end = cell.find_last_not_of(' ');
                found.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
            }
            return found;
        };
        std::vector<std::string> header, row;
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);)
        {
            // rfind with position 0 tests only the start of the line. The space after the label
            // below keeps a label from matching a longer word that begins with it. If several
            // lines match, the last one is kept.
            if (line.rfind("| Row ", 0) == 0)
                header = cells(line);
            else if (line.rfind("| " + label + " ", 0) == 0)
                row = cells(line);
        }
        const auto column = std::find(header.begin(), header.end(), heading);
        // An unknown heading, a label without a row, or a row with a different number of cells
        // gives an empty string. The size check also keeps the index below within the row.
        if (column == header.end() || row.size() != header.size())
            return "";
        return row[size_t(column - header.begin())];
    }

    // Averages the logarithms, so the values must be above zero and there must be at least one.
    // For 2 and 8 the logs add up to log 16, half of that is log 4, and the result is 4, where the
    // arithmetic mean would be 5.
    double geometricMean(const std::vector<double>& values)
    {
        double logs = 0;
        for (double value : values)
            logs += std::log(value);
        return std::exp(logs / double(values.size()));
    }

    // Colours above the overlay's panels, where the field shows from the start camera.
    std::size_t sceneColours(const RgbImage& image)
    {
        // Each pixel is packed into one number, red, green and blue from the top, so the set keeps
        // one entry per distinct colour: (1, 2, 3) becomes 0x010203. Only the first 500 rows are
        // read, or the whole image if it is shorter.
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
        // Made anew by SetUp for each test and removed by TearDown. Most runs write their output
        // folders directly in it, so a test that also needs working files there and counts output
        // folders sends the output to a subfolder.
        fs::path parent;

        void SetUp() override
        {
            // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a
            // writable string, and the real name is known only after the call. The folder is new
            // for each test, so tests running at the same time do not see each other's output.
            std::string pattern = (fs::temp_directory_path() / "kestrin-compare-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            parent = pattern;
        }

        void TearDown() override
        {
            // With an error code remove_all does not throw for what it cannot delete, so a problem
            // while clearing up does not change the test's outcome.
            std::error_code ignored;
            fs::remove_all(parent, ignored);
        }

        // Two rounds of v1_static and bare_static, each run long enough to be stopped midway.
        RunOptions twoRoundsToStop() const
        {
            // Starts from shortRuns(2) and replaces its 3 frames by 400, which keeps a row of the
            // second round running long enough for a signal to reach it. It returns RunOptions,
            // not an Environment, because these tests drive the process themselves; runScript
            // would block until its end.
            RunOptions options;
            options.setEnvironment = shortRuns(2).set;
            options.setEnvironment["BENCH_ROWS"] = "v1_static,bare_static";
            options.setEnvironment["BENCH_FRAMES"] = "400";
            return options;
        }

        Environment shortRuns(int rounds) const
        {
            // expectCompleteRun counts on the 3 frames: it checks that number in each record, and
            // that p99 and the 1 % low are null because 3 is below the 200 they need. Changing the
            // frame count here means changing those checks too.
            return {{{"BUILD_DIR", buildDir},
                     {"BENCH_OUT", parent.string()},
                     {"BENCH_ROUNDS", std::to_string(rounds)},
                     {"BENCH_FRAMES", "3"},
                     {"BENCH_WARMUP", "1"}},
                    {}};
        }
    };

    // Everything one run of the compare leaves in its folder, and the table it printed; pinnedTo:
    // the CPU list the compare was started on and its count.
    void expectCompleteRun(const fs::path& folder, int rounds, const std::string& printed,
                           const std::string& pinnedTo, int cpus)
    {
        // Adds the folder to the message of each failure below, since one test calls this for two
        // runs.
        SCOPED_TRACE(folder.string());
        EXPECT_TRUE(matchesItsSchema(folder / "results.json"));
        const json results = json::parse(readFile(folder / "results.json"));

        for (const char* fact : {"cpu_model", "kernel", "gl_renderer", "engine_version", "date",
                                 "git_commit"})
            EXPECT_FALSE(results["machine"][fact].get<std::string>().empty()) << fact;
        // The machine as the processes found it, not as an option said.
        EXPECT_EQ(results["machine"]["pinned_to"], pinnedTo);
        // cpus counts the CPUs the compare may run on and online_cpus those of the whole machine.
        // A run pinned to one CPU therefore has 1 here, while the second figure can be far larger.
        EXPECT_EQ(results["machine"]["cpus"], cpus);
        EXPECT_GE(results["machine"]["online_cpus"].get<int>(), cpus);

        // One record per row per round, every one a full run of the frames asked for.
        std::map<std::string, std::vector<json>> recordsOfRow;
        // Holds each pair of row and round met so far; emplace reports false for a pair that is
        // already there. Together with the total checked after the loop, this leaves no room for a
        // duplicate that makes up for a missing record.
        std::set<std::pair<std::string, int>> seen;
        for (const json& record : results["records"])
        {
            // Deliverables and bare rows carry a null tuning, which becomes the empty string that
            // rowName and expectedRows use for an untuned row.
            const std::string tuning = record["tuning"].is_null() ? "" : record["tuning"].get<std::string>();
            const std::string row = rowName(record["variant"], tuning);
            EXPECT_TRUE(seen.emplace(row, record["round"].get<int>()).second) << row << " twice in a round";
            EXPECT_EQ(record["frames"]["measured"], 3) << row;
            EXPECT_EQ(record["frame_trace_ms"].size(), 3u) << row;
            EXPECT_EQ(record["pinned_to"], pinnedTo) << row;
            EXPECT_EQ(record["startup_ms"]["clock_starts_at"], "exec, read by kestrin_timed_exec") << row;
            EXPECT_TRUE(record["load_average"]["start"].is_number()) << row;
            EXPECT_TRUE(record["load_average"]["end"].is_number()) << row;
            recordsOfRow[row].push_back(record);
        }
        // For ten rows and three rounds that is 30 records.
        EXPECT_EQ(results["records"].size(), expectedRows.size() * rounds);

        // Each row's summary is made of that row's records alone: a tuned row shares its
        // variant with the deliverable it changes.
        ASSERT_EQ(results["rows"].size(), expectedRows.size());
        const std::string table = readFile(folder / "results.md");
        const std::string chartFigures = readFile(folder / "chart.tsv");
        EXPECT_NE(table.find("pinned to: " + pinnedTo + " "), std::string::npos) << table;
        EXPECT_NE(table.find("95 % interval"), std::string::npos) << table;
        for (size_t i = 0; i < expectedRows.size(); ++i)
        {
            // The summaries are matched by position, so the results must list the rows in the
            // order of expectedRows. The name is compared as well, to make a changed order show up
            // as such.
            const auto& [variant, tuning] = expectedRows[i];
            const std::string row = rowName(variant, tuning);
            SCOPED_TRACE(row);
            const json& summary = results["rows"][i];
            EXPECT_EQ(summary["row"], row);
            // Looking up a row without records creates an empty list, so a missing row shows here
            // as 0 records. Stopping at this point also protects the geometric mean and the
            // front() further down, which need at least one record.
            ASSERT_EQ(recordsOfRow[row].size(), size_t(rounds));
            std::vector<double> medians;
            for (const json& record : recordsOfRow[row])
                medians.push_back(record["frame_ms"]["median"]);
            // The geometric mean of the rounds' medians, from the traces, which hold the frames to
            // a tenth of a microsecond.
            const double frameMedian = summary["frame_ms"]["median"];
            EXPECT_NEAR(frameMedian, geometricMean(medians), 1e-3);
            // The extremes get the same small tolerance as the median. With 3 frames, or with all
            // frames nearly alike, minimum, median and maximum can lie closer together than the
            // rounding of the written traces.
            EXPECT_LE(summary["frame_ms"]["min"].get<double>(), frameMedian + 1e-3);
            EXPECT_GE(summary["frame_ms"]["max"].get<double>(), frameMedian - 1e-3);

            // Every median and ratio with an interval around it; p99 and 1 % low need 200 frames.
            expectBracketed(summary["frame_ms"]["median_ci95"], frameMedian, "median frame", rounds);
            expectBracketed(summary["frame_ms"]["p95_ci95"], summary["frame_ms"]["p95"], "p95", rounds);
            for (const json& tail : {summary["frame_ms"]["p99"], summary["frame_ms"]["p99_ci95"],
                                     summary["low_1pct_fps"], summary["low_1pct_fps_ci95"]})
                EXPECT_TRUE(tail.is_null()) << "a tail figure from 3 frames: " << tail;
            expectBracketed(summary["exec_to_first_frame_ms_ci95"], summary["exec_to_first_frame_ms"],
                            "exec to first frame", rounds);
            // This holds for v1_static too: it carries a ratio to itself, which the checks after
            // the loop look at more closely.
            expectRatio(summary["ratio_to_v1_static"], "to v1_static", rounds);
            // The three bare rows are not keys of the map, and their summaries must leave
            // bare_engine out altogether. The tuned rows have keys of their own and share
            // bare_dynamic with the deliverable they change.
            const auto bare = bareRowOf.find(row);
            if (bare == bareRowOf.end())
            {
                EXPECT_FALSE(summary.contains("bare_engine"));
            }
            else
            {
                EXPECT_EQ(summary["bare_engine"]["row"], bare->second);
                expectRatio(summary["bare_engine"]["frame_ratio"], "frame to bare engine", rounds);
                expectRatio(summary["bare_engine"]["exec_to_first_frame_ratio"], "exec to bare engine", rounds);
            }
            // The names are compared whole, so the tuned rows of v1_dynamic do not count: only the
            // two untuned dynamic rows may have roll_vs_plain, and the other eight must not have
            // the key.
            const bool ownRoll = row == "v1_dynamic" || row == "v2_dynamic";
            EXPECT_EQ(summary.contains("roll_vs_plain"), ownRoll);
            if (ownRoll)
                expectRatio(summary["roll_vs_plain"], "roll to matched plain roll", rounds);

            // The table shows each row under its label, not its row name, so the label is taken
            // from one of the row's own records.
            const std::string label = recordsOfRow[row].front()["label"];
            EXPECT_NE(table.find("| " + label + " "), std::string::npos) << "no table row " << label;
            // The tabs on both sides make this a match of a whole field. Without them v1_dynamic
            // would be found inside v1_dynamic_tuned_a, and its absence from the chart's figures
            // would go unnoticed.
            EXPECT_NE(chartFigures.find("\t" + row + "\t"), std::string::npos) << "not in the chart: " << row;

            // The file name is built from the row name, so tuned rows have screenshots of their
            // own. The image is optional and is read only after the assertion below has shown that
            // there is one.
            const std::optional<RgbImage> screenshot = readPng((folder / ("screenshot_" + row + ".png")).string());
            ASSERT_TRUE(screenshot) << "no screenshot of " << row;
            EXPECT_EQ(screenshot->width, windowWidth);
            EXPECT_EQ(screenshot->height, windowHeight);
            // The textured cubes, not an empty or black window.
            EXPECT_GT(sceneColours(*screenshot), 50u);
        }
        // A row set against itself is never told apart from itself.
        const json& itself = results["rows"][4]["ratio_to_v1_static"];
        // Index 4 is the place of v1_static in expectedRows, so a row added before it there moves
        // this index.
        EXPECT_DOUBLE_EQ(itself["value"].get<double>(), 1.0);
        // Compared as "not true" because the field is false from three rounds on and null below
        // that, and both are right for a row against itself.
        EXPECT_NE(itself["distinguishable"], true);
        const std::string itselfCell = tableCell(table, results["rows"][4]["label"], "Frame / v1_static");
        EXPECT_EQ(itselfCell.rfind("1.000", 0), 0u) << itselfCell;
        // The closing bracket in the first two texts shows that an interval stands in front of the
        // note. With one round there is no interval, so the note is looked for without a bracket.
        EXPECT_NE(itselfCell.find(rounds >= 3 ? "] n.d." : rounds == 2 ? "] (too few rounds for a verdict)"
                                                                      : "(one round: no interval)"),
                  std::string::npos)
            << itselfCell;

        // The table is compared line by line, so progress or other text between its lines in the
        // output does no harm.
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
    // The first run is started without a pin and inherits the CPUs this test process may use, so
    // that list is what its results have to name. In a container or under taskset it can be
    // shorter than the machine's.
    const std::vector<int> allowed = allowedCpus();
    const ScriptResult first = runScript("bench.sh", {}, shortRuns(3));
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // Under taskset, as a user would pin the whole compare.
    const std::string pin = std::to_string(allowed.front());
    // The environment asks for two rounds and the option for one. The folder is then checked for
    // exactly one round, which shows that the option wins over the variable.
    const ScriptResult second = runScript("bench.sh", {"--rounds", "1"}, shortRuns(2), pin);
    ASSERT_EQ(second.exitCode, 0) << second.output;

    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 2u);
    // Named by their start time, so the earlier run sorts first.
    expectCompleteRun(folders[0], 3, first.output, cpuList(allowed), int(allowed.size()));
    // One round is the case without intervals or verdicts, so the two runs together cover both
    // ends of expectRatio. The pin is the first CPU this process is allowed, since CPU 0 might not
    // be among them.
    expectCompleteRun(folders[1], 1, second.output, pin, 1);
    // Progress names each row as it runs.
    for (const auto& [variant, tuning] : expectedRows)
        EXPECT_NE(first.output.find("round 3/3  " + rowName(variant, tuning) + " "), std::string::npos);
}

TEST_F(CompareTest, ARowWhoseProgramFailsIsNamedWithItsLogAndTheOtherRowsAreStillWritten)
{
    // A build tree of the real programs, but for one that fails as a broken build might.
    const fs::path build = parent / "build";
    // The bench folder is a real one with a link per program, not a link to the whole folder, so
    // that one program can be replaced without touching the build under test.
    fs::create_directories(build / "bench");
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(buildDir) / "bench"))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("kestrin_", 0) == 0)
            fs::create_symlink(entry.path(), build / "bench" / entry.path().filename());
    // Nothing in the stage is changed, so a single link to the folder is enough.
    fs::create_directory_symlink(fs::path(buildDir) / "stage", build / "stage");
    const fs::path broken = build / "bench" / "kestrin_bench_v2_static";
    fs::remove(broken);
    std::ofstream(broken) << "#!/bin/sh\necho 'kestrin_bench_v2_static: made to fail here' >&2\nexit 1\n";
    // A file made by ofstream is not executable, so without this the script could not start it and
    // the echoed message would not reach the log.
    fs::permissions(broken, fs::perms::owner_all);

    Environment environment = shortRuns(1);
    environment.set["BUILD_DIR"] = build.string();
    // The output goes to a subfolder because the build tree made above also lies in parent, and
    // foldersIn would count it as a run.
    environment.set["BENCH_OUT"] = (parent / "out").string();
    environment.set["BENCH_ROWS"] = "v1_static,v2_static,bare_still";
    const ScriptResult result = runScript("bench.sh", {}, environment);

    // Code 1 stands for a run in which something failed; refusals made before anything runs end
    // with 2, as the tests further down check.
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("v2_static failed in round 1"), std::string::npos) << result.output;
    const std::vector<fs::path> folders = foldersIn(parent / "out");
    ASSERT_EQ(folders.size(), 1u);
    const fs::path log = folders[0] / "logs" / "v2_static-round1.log";
    EXPECT_NE(result.output.find(log.string()), std::string::npos) << result.output;
    EXPECT_NE(readFile(log).find("made to fail here"), std::string::npos) << readFile(log);

    // The rows that ran are in the results, the failed one only in the list of failures.
    const json results = json::parse(readFile(folders[0] / "results.json"));
    std::vector<std::string> rows;
    for (const json& row : results["rows"])
        rows.push_back(row["row"]);
    // The rows that ran keep the order in which they were asked for, with the failed one left out
    // of the middle.
    EXPECT_EQ(rows, (std::vector<std::string>{"v1_static", "bare_still"}));
    ASSERT_EQ(results["failures"].size(), 1u);
    EXPECT_NE(results["failures"][0].get<std::string>().find(log.string()), std::string::npos);
    const std::string table = readFile(folders[0] / "results.md");
    EXPECT_NE(table.find("v2_static failed in round 1"), std::string::npos) << table;
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "chart.png"));
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "screenshot_v1_static.png"));
    EXPECT_TRUE(fs::is_regular_file(folders[0] / "screenshot_bare_still.png"));
}

// One request that bench.sh has to refuse, with the text its output must contain. The values are
// built before a test's folder exists, so arguments and variables that depend on the folder or the
// machine are written as placeholder words, which the test replaces.
struct BadRequest
{
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    const char* message;
};

// GoogleTest finds this by its name and the argument's type and uses it to print the parameter, so
// a failure shows the case's name.
void PrintTo(const BadRequest& request, std::ostream* os)
{
    *os << request.name;
}

// CompareTest already derives from GoogleTest's Test class, so only the parameter interface is
// added here. TestWithParam would bring in Test as a base a second time.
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
            // A path below a plain file cannot be created by any user, root included, so this case
            // does not depend on permissions.
            std::ofstream(parent / "file") << "not a folder\n";
            argument = (parent / "file" / "results").string();
        }
        else if (argument == "NEW_FOLDER")
            argument = (parent / "out").string();
    // No short round or frame counts are set, because nothing is meant to run.
    Environment environment{{{"BUILD_DIR", buildDir}, {"BENCH_OUT", parent.string()}}, {}};
    // Taken by copy, since the placeholder below is replaced in value while the parameter itself
    // is const.
    for (auto [name, value] : request.environment)
    {
        // CPUs are numbered from 0, so the number of configured CPUs is the first number past the
        // last one: with 8 configured the last is 7, and 8 has to be refused. Configured CPUs
        // include those that are offline.
        if (value == "ONE_PAST_LAST_CPU")
            value = std::to_string(sysconf(_SC_NPROCESSORS_CONF));
        environment.set[name] = value;
    }

    const ScriptResult result = runScript("bench.sh", arguments, environment);

    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(request.message), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("--rounds N"), std::string::npos) << "no usage in " << result.output;
    // This also covers the NEW_FOLDER cases, whose folder would appear directly under parent. The
    // plain file of FILE_IN_THE_WAY is not counted.
    EXPECT_TRUE(foldersIn(parent).empty()) << "a refused request wrote an output folder";
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BadOptions, CompareRefusesTest,
    ::testing::Values(
        BadRequest{"NegativeRounds", {"--rounds", "-1"}, {}, "--rounds must be a whole number, not '-1'"},
        BadRequest{"NoRounds", {"--rounds", "0"}, {}, "--rounds must be at least 1, not 0"},
        BadRequest{"UnknownRow", {"--rows", "v1_dynamic,v3_dynamic"}, {}, "--rows: unknown row 'v3_dynamic'"},
        BadRequest{"NoRow", {"--rows", ""}, {}, "--rows names no row"},
        BadRequest{"RowTwice", {"--rows", "v1_static,bare_static,v1_static"}, {}, "--rows: row 'v1_static' named twice"},
        BadRequest{"UnknownRowVariable", {}, {{"BENCH_ROWS", "bare"}}, "BENCH_ROWS: unknown row 'bare'"},
        BadRequest{"WordForFrames", {"--frames", "ten"}, {}, "--frames must be a whole number, not 'ten'"},
        BadRequest{"FractionOfWarmup", {"--warmup", "1.5"}, {}, "--warmup must be a whole number, not '1.5'"},
        BadRequest{"NoFrames", {"--frames", "0"}, {}, "--frames must be at least 1, not 0"},
        BadRequest{"HugeRounds", {"--rounds", "99999999999999999999"}, {}, "--rounds is too large"},
        BadRequest{"MissingValue", {"--rounds"}, {}, "--rounds needs a value"},
        BadRequest{"UnknownOption", {"--speed", "2"}, {}, "unknown option '--speed'"},
        BadRequest{"BadVariable", {}, {{"BENCH_FRAMES", "abc"}}, "BENCH_FRAMES must be a whole number, not 'abc'"},
        BadRequest{"OutputUnderAFile", {"--out", "FILE_IN_THE_WAY"}, {}, "cannot write the output folder"},
        BadRequest{"OutputInProc", {"--out", "/proc/kestrin-results"}, {}, "cannot write the output folder '/proc/kestrin-results'"},
        // A bad CORES is refused before the --out folder is made.
        BadRequest{"CoresPastTheLastCpu", {"--out", "NEW_FOLDER"}, {{"CORES", "ONE_PAST_LAST_CPU"}}, "cannot pin to CORES='"},
        BadRequest{"CoresOpenRange", {"--out", "NEW_FOLDER"}, {{"CORES", "0-"}}, "cannot pin to CORES='0-'"},
        BadRequest{"CoresWord", {"--out", "NEW_FOLDER"}, {{"CORES", "abc"}}, "cannot pin to CORES='abc'"},
        BadRequest{"CoresBackwards", {"--out", "NEW_FOLDER"}, {{"CORES", "11-6"}}, "cannot pin to CORES='11-6'"}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

// A way of having no display, given as changes to lay over the usual short run.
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
    // insert keeps an entry that is already there, so a case can add DISPLAY but cannot replace a
    // variable that shortRuns has set.
    environment.set.insert(GetParam().environment.set.begin(), GetParam().environment.set.end());
    environment.unset = GetParam().environment.unset;

    const ScriptResult result = runScript("run.sh", {}, environment);

    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("no display"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("running the compare"), std::string::npos) << result.output;
    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 1u);
    // Twelve files in all: the table, the chart and a screenshot for each of the ten rows. Each
    // has to exist and be named in the output by its full path.
    std::vector<fs::path> named{folders[0] / "results.md", folders[0] / "chart.png"};
    for (const auto& [variant, tuning] : expectedRows)
        named.push_back(folders[0] / ("screenshot_" + rowName(variant, tuning) + ".png"));
    for (const fs::path& file : named)
    {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_NE(result.output.find(file.string()), std::string::npos) << "not named: " << file;
    }
}

// One case removes DISPLAY, the other sets it to a display that is not expected to open. A script
// that only asked whether the variable is set would handle the first and go wrong on the second.
INSTANTIATE_TEST_SUITE_P(
    NoDisplay, RunScriptTest,
    ::testing::Values(MissingDisplay{"Unset", {{}, {"DISPLAY"}}},
                      MissingDisplay{"NotOpenable", {{{"DISPLAY", ":4097"}}, {}}}),
    [](const ::testing::TestParamInfo<MissingDisplay>& info) { return std::string(info.param.name); });

// A tool the compare needs, missing from PATH or from the Python that runs the analysis: refused
// before anything runs, naming the tool and its Debian package.
struct MissingTool
{
    const char* name;
    const char* tool;           // left out of PATH; empty for none
    const char* pythonModule;   // made to fail its import; empty for none
    const char* message;
};

void PrintTo(const MissingTool& missing, std::ostream* os)
{
    *os << missing.name;
}

class CompareMissingToolTest : public CompareTest, public ::testing::WithParamInterface<MissingTool>
{
protected:
    // A folder of links to every command on the system's PATH but one.
    std::string pathWithout(const std::string& tool)
    {
        // PATH can leave out a folder but not a single command in it, so the commands are linked
        // one by one into a folder that then serves as the whole PATH.
        const fs::path folder = parent / "path";
        fs::create_directory(folder);
        for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
        {
            // With an error code, a system folder that does not exist gives an empty loop instead
            // of an exception.
            std::error_code missing;
            for (const fs::directory_entry& entry : fs::directory_iterator(system, missing))
            {
                const fs::path link = folder / entry.path().filename();
                // The status of the link itself is asked for. exists on the link would follow it
                // and call a dangling one missing, and creating it again would then throw because
                // the name is taken. Skipping names already there also keeps the first folder's
                // command, as a PATH lookup would, and copes with /bin being a link to /usr/bin.
                if (entry.path().filename() != tool && !fs::exists(fs::symlink_status(link)))
                    fs::create_symlink(entry.path(), link);
            }
        }
        return folder.string();
    }
};

TEST_P(CompareMissingToolTest, IsNamedWithItsPackageBeforeAnythingRuns)
{
    const MissingTool& missing = GetParam();
    Environment environment = shortRuns(1);
    // The folder is not created by the test, so its mere existence at the end would show that the
    // script got too far.
    environment.set["BENCH_OUT"] = (parent / "out").string();
    if (*missing.tool)
        environment.set["PATH"] = pathWithout(missing.tool);
    if (*missing.pythonModule)
    {
        const fs::path modules = parent / "modules";
        fs::create_directory(modules);
        // Python searches PYTHONPATH before its installed packages, so this file is found in place
        // of the real module and its import fails as if the module were not installed.
        std::ofstream(modules / (std::string(missing.pythonModule) + ".py")) << "raise ImportError('removed')\n";
        environment.set["PYTHONPATH"] = modules.string();
    }

    const ScriptResult result = runScript("bench.sh", {}, environment);

    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find(missing.message), std::string::npos) << result.output;
    // With one round the progress lines contain "round 1/1", so the absence of that text shows
    // that no row was started.
    EXPECT_EQ(result.output.find("round 1/1"), std::string::npos) << "a row ran: " << result.output;
    EXPECT_FALSE(fs::exists(parent / "out")) << "an output folder was made";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, CompareMissingToolTest,
    ::testing::Values(
        MissingTool{"DisplayCheck", "xdpyinfo", "", "bench.sh: needs xdpyinfo (Debian package x11-utils)"},
        MissingTool{"Matplotlib", "", "matplotlib",
                    "bench.sh: needs the Python module matplotlib of /usr/bin/python3 "
                    "(Debian package python3-matplotlib)"}),
    [](const ::testing::TestParamInfo<MissingTool>& info) { return std::string(info.param.name); });

TEST_F(CompareTest, OnANearlyFullDiskEndsWithCode1NamingTheFolderAndLeavesNoFileCutShort)
{
    // The check comes before anything is made, so a run without root is reported as skipped and
    // not as failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs as the full disk needs root";
    const fs::path disk = parent / "disk";
    fs::create_directory(disk);
    // Room for a log or two and one screenshot, not for every row's screenshot and results.
    if (!runTool("/bin/mount", {"-t", "tmpfs", "-o", "size=400k", "tmpfs", disk.string()}))
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    // Unmounts when the test body is left by whichever way, a failed assertion included. That
    // happens before TearDown, so remove_all meets an ordinary folder and not a mount point. The
    // object is declared only after the mount has succeeded.
    struct Unmount
    {
        fs::path disk;
        ~Unmount() { runTool("/bin/umount", {disk.string()}); }
    } unmount{disk};
    Environment environment = shortRuns(1);
    environment.set["BENCH_OUT"] = disk.string();
    environment.set["BENCH_ROWS"] = "v1_static,bare_static,bare_still";

    const ScriptResult result = runScript("bench.sh", {}, environment);

    const std::vector<fs::path> folders = foldersIn(disk);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // The folder itself still fits on the small disk, so exactly one is expected, and the message
    // has to name it.
    ASSERT_EQ(folders.size(), 1u) << result.output;
    EXPECT_NE(result.output.find("into the output folder '" + folders[0].string()), std::string::npos) << result.output;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folders[0]))
    {
        const fs::path file = entry.path();
        // No file with .part in its name may be left, so an unfinished file has to be cleared away
        // as well as reported.
        EXPECT_EQ(file.filename().string().find(".part"), std::string::npos) << "left behind: " << file;
        // A missing screenshot is fine on a full disk. One that is there must decode completely,
        // and the same goes for the JSON files below.
        if (file.extension() == ".png")
        {
            EXPECT_TRUE(readPng(file.string())) << "cut short: " << file;
        }
        if (file.extension() == ".json")
        {
            // The last argument turns exceptions off, so a file cut short gives a discarded value
            // and a named failure instead of ending the loop with a throw.
            EXPECT_FALSE(json::parse(readFile(file), nullptr, false).is_discarded()) << "cut short: " << file;
        }
    }
}

// What a compare of v1_static and bare_static stopped in its second round leaves: the first round's
// two rows written, the run cut short listed with the failures.
void expectTheFirstRoundWritten(const fs::path& parent, const std::string& output)
{
    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 1u);
    // Parsed without exceptions, so a damaged file fails the next line with the command's output
    // beside it.
    const json results = json::parse(readFile(folders[0] / "results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded()) << output;
    EXPECT_EQ(results["records"].size(), 2u) << "the first round's two rows";
    EXPECT_EQ(results["settings"]["interrupted"], true);
    // Just one entry: the stopped run is listed, and the rows that had no chance to start after it
    // are not counted as failures.
    ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
    EXPECT_NE(results["failures"][0].get<std::string>().find("interrupted in round 2"), std::string::npos);
    EXPECT_NE(readFile(folders[0] / "results.md").find("interrupted in round 2"), std::string::npos);
    EXPECT_TRUE(readPng((folders[0] / "chart.png").string()));
}

TEST_F(CompareTest, CtrlCWritesTheRowsThatFinishedAndEndsWith130)
{
    // ProgramRun is used directly because the signal has to be sent while the script is still
    // running.
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), twoRoundsToStop());
    // Once a row of the second round has started, interrupt it.
    ASSERT_TRUE(run.pollUntil("a row of round 2",
                              [&] { return run.standardOutput().find("round 2/2") != std::string::npos; }))
        << run.standardOutput() << run.standardError();
    // Both rows of the first round have ended by now, since the text waited for belongs to the
    // second. That is why exactly two records are expected afterwards.
    run.interrupt();
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by that signal.
    EXPECT_EQ(run.waitForExit(), 130) << run.standardOutput() << run.standardError();
    expectTheFirstRoundWritten(parent, run.standardOutput() + run.standardError());
}

// A signal that comes when every row has finished, while the analysis writes the results: they
// are written whole all the same, and the compare ends with the signal's code.
class CompareLateSignalTest : public CompareTest, public ::testing::WithParamInterface<stopped_command::GroupSignal>
{
};

TEST_P(CompareLateSignalTest, ToTheGroupWhileTheResultsAreWrittenLetsThemBeWrittenWhole)
{
    // Declared before the run, so it is destroyed after it and its folder stays in use for as long
    // as the script may need it.
    const stopped_command::AnalysisHold hold(parent / "hold");
    Environment environment = shortRuns(1);
    environment.set["BENCH_OUT"] = (parent / "out").string();
    environment.set["BENCH_ROWS"] = "v1_static,bare_static";
    // The hold reaches the script through PATH alone; the script and its arguments are the same as
    // in an ordinary run.
    environment.set["PATH"] = hold.path();
    RunOptions options;
    options.setEnvironment = environment.set;
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), options);
    const std::optional<int> exitCode = stopped_command::signalWhileHeld(run, hold, GetParam().signal);
    ASSERT_TRUE(exitCode);
    EXPECT_EQ(*exitCode, GetParam().exitCode) << run.standardOutput() << run.standardError();

    const std::vector<fs::path> folders = foldersIn(parent / "out");
    ASSERT_EQ(folders.size(), 1u);
    const json results = json::parse(readFile(folders[0] / "results.json"), nullptr, false);
    ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
    // Both rows had finished before the signal, so none may be missing, even though the run counts
    // as interrupted.
    EXPECT_EQ(results["records"].size(), 2u);
    // The signal came before the results were written, so they say the run was interrupted.
    EXPECT_EQ(results["settings"]["interrupted"], true);
    EXPECT_NE(readFile(folders[0] / "results.md").find("| v1_static "), std::string::npos);
    EXPECT_TRUE(readPng((folders[0] / "chart.png").string()));
    // Python prints this word above an uncaught exception, so its absence shows that the analysis
    // did not die of the signal.
    EXPECT_EQ(run.standardError().find("Traceback"), std::string::npos) << run.standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CompareLateSignalTest,
    stopped_command::everyStop, stopped_command::nameOf);

// SIGHUP, as a closed terminal sends it to the whole group or a supervisor to the script alone,
// after the first round: handled as Ctrl-C is, with its own code, and no row's program outlives
// the compare.
class CompareHangupTest : public CompareTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CompareHangupTest, AfterTheFirstRoundWritesWhatFinishedAndLeavesNothingRunning)
{
    ProgramRun run(sourceDir + "/scripts/bench.sh", parent.string(), twoRoundsToStop());
    // The parameter is true for a signal to the whole process group and false for one to the
    // script alone, as the case names at the end spell out. In the second case the script itself
    // has to see to it that its children end.
    const stopped_command::Ending ending = stopped_command::hangUpInTheSecondRound(run, GetParam());
    ASSERT_TRUE(ending.exitCode) << "bench.sh did not end within the limit after SIGHUP";
    EXPECT_EQ(ending.leftRunning, "") << "processes of the compare still ran after it ended";
    // 129 is 128 plus 1, the number of SIGHUP.
    EXPECT_EQ(*ending.exitCode, 129) << run.standardOutput() << run.standardError();
    expectTheFirstRoundWritten(parent, run.standardOutput() + run.standardError());
}

// The terminal the compare runs on closed after the first round, as a user closes its window: the
// compare gets SIGHUP and can no longer print there, but writes what finished all the same.
TEST_F(CompareTest, AClosedTerminalAfterTheFirstRoundWritesWhatFinishedAndEndsWith129)
{
    // The run gets a terminal of its own to print on, which the test can then close; the plain
    // ProgramRun of the other tests reads the script's two outputs separately.
    stopped_command::TerminalRun run(sourceDir + "/scripts/bench.sh", parent.string(),
                                     twoRoundsToStop().setEnvironment);
    stopped_command::GroupsSeen groups(run.group());
    // The text is waited for first and the groups are collected after it, so a program of the
    // second round is among them. This has to happen before the terminal closes, while there is
    // something to find.
    ASSERT_TRUE(run.readUntil("round 2/2") && groups.collectUntilOneRuns())
        << "no row of the second round started within the limit\n"
        << run.output();
    run.closeTerminal();
    const std::optional<int> exitCode = run.waitForExit();
    ASSERT_TRUE(exitCode) << "bench.sh did not end within the limit after its terminal closed";
    // Asked before end() is called, so that what is reported is what the compare itself left
    // running.
    EXPECT_EQ(groups.stillRunning(), "") << "processes of the compare still ran after it ended";
    groups.end();
    EXPECT_EQ(*exitCode, 129) << run.output();
    expectTheFirstRoundWritten(parent, run.output());
}

INSTANTIATE_TEST_SUITE_P(Hangups, CompareHangupTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ToTheGroup" : "ToTheScriptAlone");
                         });

TEST_F(CompareTest, StatesRefusesAnOutputFolderUnderAFileAsTheOtherCommandsDo)
{
    // The output folder asked for is the plain file itself, so no folder can be made there, and
    // the message has to quote that path.
    std::ofstream(parent / "file") << "not a folder\n";
    const ScriptResult result = runScript("states.sh", {"--out", (parent / "file").string()},
                                          {{{"BUILD_DIR", buildDir}}, {}});
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("states.sh: cannot write the output folder '" + (parent / "file").string() + "'"),
              std::string::npos)
        << result.output;
}

TEST_F(CompareTest, StatesRunsEveryFilteringAndPolygonStateAndTabulatesItsWorstFrames)
{
    const ScriptResult result = runScript("states.sh", {"--rounds", "1", "--frames", "3", "--out", parent.string()},
                                          {{{"BUILD_DIR", buildDir}, {"VARIANTS", "v1_dynamic"}}, {}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<fs::path> folders = foldersIn(parent);
    // --out names the parent of the results: the command makes one folder of its own below it for
    // the run.
    ASSERT_EQ(folders.size(), 1u);
    const std::string table = readFile(folders[0] / "states.md");
    // Each table line's first three cells: variant, filtering, polygon mode.
    std::set<std::string> states;
    std::istringstream tableLines(table);
    for (std::string line; std::getline(tableLines, line);)
    {
        // Skips the headings, the ruler and any text around the table, leaving the lines of the
        // one variant asked for.
        if (line.rfind("| v1_dynamic ", 0) != 0)
            continue;
        std::istringstream cells(line);
        // A line starts with a bar, so the first cell read is the empty text before it; it is
        // taken off only to reach the three that matter.
        std::string empty, variant, filtering, polygon;
        std::getline(cells, empty, '|');
        std::getline(cells, variant, '|');
        std::getline(cells, filtering, '|');
        std::getline(cells, polygon, '|');
        // Takes the first word after a cell's leading space. In " bilinear  " the next space is at
        // index 9, so 8 characters are taken from index 1, which gives "bilinear".
        auto word = [](const std::string& cell) { return cell.substr(1, cell.find(' ', 1) - 1); };
        states.insert(word(filtering) + "/" + word(polygon));
    }
    std::set<std::string> expected;
    // Three filterings times three polygon modes make the nine states.
    for (const char* filtering : {"bilinear", "trilinear", "anisotropic"})
        for (const char* polygon : {"solid", "wireframe", "points"})
            expected.insert(std::string(filtering) + "/" + polygon);
    // These are sets, so neither order nor a state listed twice would show here. The count of
    // records at the end covers repeats.
    EXPECT_EQ(states, expected) << table;
    EXPECT_NE(table.find("p99 \"-\": p99 and 1 % low need at least 200 frames"), std::string::npos) << table;
    EXPECT_NE(result.output.find(table), std::string::npos) << "the table is not printed";
    EXPECT_TRUE(matchesItsSchema(folders[0] / "records.jsonl"));
    std::ifstream records(folders[0] / "records.jsonl");
    int lines = 0;
    for (std::string line; std::getline(records, line); ++lines)
        EXPECT_EQ(json::parse(line)["round"], 1);
    // One JSON record per line: nine states, one variant, one round.
    EXPECT_EQ(lines, 9);
}

// Ctrl-C to the states' process group, SIGTERM or SIGHUP to the command alone (a supervisor, a
// closed terminal) while a state runs: that state's program ends, the states that finished are
// written with their table and results.json saying interrupted, nothing the command started runs
// on, and the command ends with the signal's code.
class StatesStoppedTest : public CompareTest, public ::testing::WithParamInterface<stopped_command::GroupSignal>
{
};

TEST_P(StatesStoppedTest, WhileAStateRunsWritesTheStatesThatFinished)
{
    RunOptions options;
    options.arguments = {"--rounds", "1", "--frames", "200", "--out", parent.string()};
    options.setEnvironment = {{"BUILD_DIR", buildDir}, {"VARIANTS", "v1_dynamic"}};
    ProgramRun run(sourceDir + "/scripts/states.sh", parent.string(), options);
    stopped_command::GroupsSeen groups(stopped_command::groupOf(run));
    // The line waited for is that of a later state than bilinear solid, so at least one state has
    // finished by then. Groups are collected only once that text is there, and the wait goes on
    // until one is found.
    ASSERT_TRUE(run.pollUntil("a state after the first to run", [&] {
        return run.standardOutput().find("bilinear    wireframe") != std::string::npos && groups.collect();
    })) << run.standardOutput() << run.standardError();
    // interrupt() stands for Ctrl-C at the terminal, which reaches the whole group. The other
    // signals go to the command alone, which then has to stop its running program itself.
    if (GetParam().signal == SIGINT)
        run.interrupt();
    else
        run.sendSignal(GetParam().signal);
    // The wait has a limit, so a command that ignores the signal fails the test instead of
    // blocking it.
    const std::optional<int> exitCode = run.waitForExitWithin(stopped_command::limit);
    ASSERT_TRUE(exitCode) << "states.sh did not end within the limit after the signal";
    const std::string output = run.standardOutput() + run.standardError();
    EXPECT_EQ(*exitCode, GetParam().exitCode) << output;
    EXPECT_EQ(groups.stillRunning(), "") << "a program of the states outlived the command";
    groups.end();

    // Every state whose line got its median finished; the one the signal came in did not.
    std::size_t finished = 0;
    // Each search starts one character past the last hit, so each line ending in a median is
    // counted once.
    for (std::size_t at = output.find(" ms\n"); at != std::string::npos; at = output.find(" ms\n", at + 1))
        ++finished;
    EXPECT_NE(output.find(" interrupted\n"), std::string::npos) << output;
    const std::vector<fs::path> folders = foldersIn(parent);
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_TRUE(matchesItsSchema(folders[0] / "results.json")) << output;
    const json results = json::parse(readFile(folders[0] / "results.json"));
    EXPECT_EQ(results["settings"]["interrupted"], true);
    EXPECT_GE(results["records"].size(), 1u);
    // The number of states finished depends on when the signal came in, so it is taken from the
    // output and not fixed. Equal counts mean that no finished state was lost and that the stopped
    // one left no record.
    EXPECT_EQ(results["records"].size(), finished) << output;
    EXPECT_NE(output.find(readFile(folders[0] / "states.md")), std::string::npos) << "the table is not printed";
    EXPECT_EQ(output.find("Traceback"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, StatesStoppedTest, stopped_command::everyStop, stopped_command::nameOf);

// A signal to the states' group while the results are written: they are written whole, say the
// run was interrupted, and the command ends with the signal's code.
class StatesLateSignalTest : public CompareTest, public ::testing::WithParamInterface<stopped_command::GroupSignal>
{
};

TEST_P(StatesLateSignalTest, WhileTheResultsAreWrittenLetsThemBeWrittenWhole)
{
    const stopped_command::AnalysisHold hold(parent / "hold");
    RunOptions options;
    // Two frames are enough, since this test needs the states to be over quickly and only the
    // writing to be caught by the signal.
    options.arguments = {"--rounds", "1", "--frames", "2", "--out", (parent / "out").string()};
    options.setEnvironment = {{"BUILD_DIR", buildDir}, {"VARIANTS", "v1_dynamic"}, {"PATH", hold.path()}};
    ProgramRun run(sourceDir + "/scripts/states.sh", parent.string(), options);
    const std::optional<int> exitCode = stopped_command::signalWhileHeld(run, hold, GetParam().signal);
    ASSERT_TRUE(exitCode);
    const std::string output = run.standardOutput() + run.standardError();
    EXPECT_EQ(*exitCode, GetParam().exitCode) << output;

    const std::vector<fs::path> folders = foldersIn(parent / "out");
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_TRUE(matchesItsSchema(folders[0] / "results.json")) << output;
    const json results = json::parse(readFile(folders[0] / "results.json"));
    EXPECT_EQ(results["settings"]["interrupted"], true);
    // All nine states were over before the signal, so the results are complete and still marked as
    // interrupted, unlike in the test above, where a state is cut off.
    EXPECT_EQ(results["records"].size(), 9u) << "every state of the one variant";
    EXPECT_NE(output.find(readFile(folders[0] / "states.md")), std::string::npos) << "the table is not printed";
    EXPECT_EQ(output.find("Traceback"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Signals, StatesLateSignalTest, stopped_command::everyStop, stopped_command::nameOf);
