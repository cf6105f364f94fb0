// The sweep command (scripts/sweep.sh) on this build's benchmark programs: the folder a small
// sweep writes, a point that fails while the others go on, and Ctrl-C in the middle.
#include "ProgramRun.h"
#include "RgbImage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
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

    std::string readFile(const fs::path& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A parent folder for the sweep's output folders, removed with the test.
    class SweepTest : public ::testing::Test
    {
    protected:
        fs::path parent;

        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrin-sweep-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            parent = pattern;
        }

        void TearDown() override
        {
            std::error_code ignored;
            fs::remove_all(parent, ignored);
        }

        RunOptions sweep(const std::vector<std::string>& arguments, const std::string& build = buildDir) const
        {
            RunOptions options;
            options.arguments = arguments;
            options.arguments.insert(options.arguments.end(), {"--out", (parent / "out").string()});
            options.setEnvironment = {{"BUILD_DIR", build}};
            return options;
        }

        // The one folder the sweep made.
        fs::path folder() const
        {
            std::vector<fs::path> folders;
            for (const fs::directory_entry& entry : fs::directory_iterator(parent / "out"))
                folders.push_back(entry.path());
            EXPECT_EQ(folders.size(), 1u);
            return folders.empty() ? fs::path() : folders.front();
        }
    };

    const std::string sweepScript = sourceDir + "/scripts/sweep.sh";

    TEST_F(SweepTest, SmallSweepWritesEveryRecordTheTablesAndTheChart)
    {
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "4,7", "--techniques",
                              "HWInstancingBasic,TextureVTF,entities,static-geometry,raw-gl",
                              "--rounds", "2", "--frames", "3", "--warmup", "0"}));
        ASSERT_EQ(run.waitForExit(), 0) << run.standardOutput() << run.standardError();
        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"));

        // Dynamic: four techniques (static geometry cannot roll); static: five; two sides each.
        const size_t points = (4 + 5) * 2;
        ASSERT_EQ(results["records"].size(), points * 2);
        std::map<std::string, int> roundsOf;
        for (const json& record : results["records"])
        {
            const json& field = record["field"];
            const std::string mode = record["mode"];
            const int side = field["side"];
            EXPECT_TRUE(side == 4 || side == 7) << field;
            EXPECT_EQ(field["cubes"], side * side);
            EXPECT_EQ(field["cubes_roll"], mode == "dynamic") << field;
            EXPECT_TRUE(field["instances_per_batch"].is_number()) << field;
            EXPECT_GT(field["batches"].get<long>(), 0) << field;
            EXPECT_FALSE(mode == "dynamic" && field["technique"] == "static-geometry");
            ++roundsOf[mode + " " + field["technique"].get<std::string>() + " " + std::to_string(side)];
        }
        EXPECT_EQ(roundsOf.size(), points);
        for (const auto& [point, rounds] : roundsOf)
            EXPECT_EQ(rounds, 2) << point;

        ASSERT_EQ(results["points"].size(), points);
        for (const json& point : results["points"])
        {
            const json& frame = point["frame_ms"];
            EXPECT_LE(frame["low"].get<double>(), frame["median"].get<double>()) << point;
            EXPECT_LE(frame["median"].get<double>(), frame["high"].get<double>()) << point;
            EXPECT_NEAR(point["ns_per_cube"].get<double>(),
                        frame["median"].get<double>() * 1e6 / point["cubes"].get<double>(), 1e-6);
            EXPECT_GT(point["peak_rss_kb"].get<double>(), 0);
            EXPECT_GT(point["exec_to_first_frame_ms"].get<double>(), 0);
            if (point["technique"] == "entities")
                EXPECT_DOUBLE_EQ(point["ratio_to_entities"].get<double>(), 1.0);
        }
        // Each technique and mode has its curve; two sides of two rounds make four points to fit.
        ASSERT_EQ(results["curves"].size(), 9u);
        for (const json& curve : results["curves"])
            for (const char* shape : {"frame_slope", "floor_ms", "ns_per_cube_fit", "startup_slope"})
            {
                EXPECT_TRUE(curve[shape]["value"].is_number()) << shape << ": " << curve;
                EXPECT_GE(curve[shape]["pm"].get<double>(), 0) << shape << ": " << curve;
            }
        for (const char* fact : {"nproc", "cpu_model", "gl_renderer", "engine_version", "date", "git_commit"})
            EXPECT_FALSE(results["machine"][fact].is_null()) << fact;
        EXPECT_TRUE(results["failures"].empty()) << results["failures"];

        const std::string table = readFile(out / "results.md");
        for (const char* text : {"| Mode", "Median frame (ms)", "95 % interval (ms)", "ns per cube per frame",
                                 "Peak RSS (MiB)", "## Curve shape", "Bend side", "Start-up slope",
                                 "| static  | static-geometry"})
            EXPECT_NE(table.find(text), std::string::npos) << text;
        const std::optional<RgbImage> chart = readPng((out / "sweep.png").string());
        ASSERT_TRUE(chart) << "sweep.png is not a readable PNG";
        EXPECT_EQ(chart->width, 1600);
        EXPECT_EQ(chart->height, 2000);
        // Every run's output is kept under its point's name.
        EXPECT_TRUE(fs::exists(out / "logs" / "static-static-geometry-7-round2.log"));
        EXPECT_NE(run.standardOutput().find("round 2/2"), std::string::npos);
        EXPECT_NE(run.standardOutput().find("left"), std::string::npos);
    }

    // A build whose stage lacks the materials of the other techniques: their points fail with
    // their logs named, the basic technique's points are measured all the same.
    TEST_F(SweepTest, FailingPointIsNamedWithItsLogAndTheOthersGoOn)
    {
        const fs::path build = parent / "build";
        fs::create_directories(build);
        fs::create_directory_symlink(fs::path(buildDir) / "bench", build / "bench");
        fs::copy(fs::path(buildDir) / "stage", build / "stage", fs::copy_options::recursive);
        fs::remove(build / "stage/media/materials/InstancedCubes.material");

        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3", "--techniques", "entities,HWInstancingBasic", "--modes", "static",
                              "--rounds", "1", "--frames", "2", "--warmup", "0"},
                             build.string()));
        EXPECT_EQ(run.waitForExit(), 1);
        const std::string printed = run.standardOutput();
        EXPECT_NE(printed.find("static-entities-3"), std::string::npos) << printed;
        EXPECT_NE(printed.find("FAILED (exit 1)"), std::string::npos) << printed;

        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"));
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        const json& failure = results["failures"][0];
        EXPECT_EQ(failure["point"], "static-entities-3");
        EXPECT_EQ(failure["incomplete"], false);
        EXPECT_NE(failure["reason"].get<std::string>().find("Kestrin/Plain/Cube"), std::string::npos) << failure;
        EXPECT_TRUE(fs::exists(failure["log"].get<std::string>()));
        ASSERT_EQ(results["records"].size(), 1u);
        EXPECT_EQ(results["records"][0]["field"]["technique"], "HWInstancingBasic");
        EXPECT_NE(readFile(out / "results.md").find("## Points not measured"), std::string::npos);
    }

    TEST_F(SweepTest, CtrlCKeepsWhatFinishedAndMarksTheLastPointIncomplete)
    {
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3,5", "--techniques", "HWInstancingBasic", "--modes", "dynamic",
                              "--rounds", "3", "--frames", "400", "--warmup", "0"}));
        // Once the second point has started, interrupt it.
        ASSERT_TRUE(run.pollUntil([&] { return run.standardOutput().find("point 2/2") != std::string::npos; }))
            << run.standardOutput() << run.standardError();
        run.interrupt();
        EXPECT_EQ(run.waitForExit(), 130) << run.standardOutput() << run.standardError();

        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"), nullptr, false);
        ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
        EXPECT_EQ(results["settings"]["interrupted"], true);
        ASSERT_GE(results["records"].size(), 1u);
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        EXPECT_EQ(results["failures"][0]["incomplete"], true);
        EXPECT_LT(results["records"].size(), 6u);
        EXPECT_NE(readFile(out / "results.md").find("interrupted by Ctrl-C"), std::string::npos);
        EXPECT_TRUE(readPng((out / "sweep.png").string()));
    }
}
