// The sweep command (scripts/sweep.sh) on this build's benchmark programs: the folder a small
// sweep writes with every point's picture held against raw-gl's, a point that fails while the
// others go on, Ctrl-C in the middle, and the requests and conditions it refuses before running
// anything.
#include "ProgramRun.h"
#include "RgbImage.h"
#include "SchemaCheck.h"
#include "StoppedCommand.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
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
    // Both paths come from macros the build has to define as string literals. Namespace-scope
    // objects in one file are initialised in the order they are written, so these have to stay
    // above sweepScript, which is built from sourceDir.
    const std::string sourceDir = KESTRIN_SOURCE_DIR;
    const std::string buildDir = KESTRIN_BUILD_DIR;

    // A file that cannot be opened gives an empty string, not an error. json::parse then throws on
    // it, or gives a discarded value where the caller passes false for exceptions; a text search
    // in it finds nothing.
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
        // Unique to each test and set once the folder really exists. What a test needs beside the
        // sweep's "out" folder (a build copy, a hold, a bin folder, a mount point) goes under it
        // too, so that one removal takes it all away.
        fs::path parent;

        void SetUp() override
        {
            // mkdtemp replaces the six X's in the string itself, so it needs a writable buffer and
            // not a temporary; afterwards pattern holds the real name. The assertion stands before
            // the assignment so that parent does not take the name of a folder that was not made.
            std::string pattern = (fs::temp_directory_path() / "kestrin-sweep-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            parent = pattern;
        }

        void TearDown() override
        {
            // With an error code passed, remove_all reports a failure there and does not throw, so
            // a folder that cannot be fully removed does not fail a test whose checks have passed.
            std::error_code ignored;
            fs::remove_all(parent, ignored);
        }

        // Gathers the arguments and environment for one run of the script; nothing is started
        // here. A test may still change the result before handing it to ProgramRun, as those do
        // that replace PATH or the output folder.
        RunOptions sweep(const std::vector<std::string>& arguments, const std::string& build = buildDir) const
        {
            RunOptions options;
            options.arguments = arguments;
            // The output folder has to stay the last argument: the nearly full disk test replaces
            // arguments.back() to send the output elsewhere.
            options.arguments.insert(options.arguments.end(), {"--out", (parent / "out").string()});
            options.setEnvironment = {{"BUILD_DIR", build}};
            return options;
        }

        // The one folder the sweep made.
        fs::path folder() const
        {
            // Iterating a missing "out" folder throws, which ends the test with the path in the
            // message. A sweep that made no folder at all is therefore reported here and not by a
            // later check.
            std::vector<fs::path> folders;
            for (const fs::directory_entry& entry : fs::directory_iterator(parent / "out"))
                folders.push_back(entry.path());
            // EXPECT and not ASSERT, since a fatal assertion can only be used in a function
            // returning void. The test goes on after a wrong count, hence the guard against
            // calling front() on an empty list.
            EXPECT_EQ(folders.size(), 1u);
            return folders.empty() ? fs::path() : folders.front();
        }
    };

    const std::string sweepScript = sourceDir + "/scripts/sweep.sh";

    TEST_F(SweepTest, SmallSweepWritesEveryRecordTheTablesAndTheChart)
    {
        // Two sides, small enough to be quick, are the fewest that give a curve something to fit,
        // and two rounds the fewest that let the order differ between rounds. The counts checked
        // below all follow from these arguments.
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "4,7", "--techniques",
                              "HWInstancingBasic,TextureVTF,entities,static-geometry,raw-gl",
                              "--rounds", "2", "--frames", "3", "--warmup", "0"}));
        // Fatal because everything after it reads files the sweep should have written. Both output
        // streams go into the message, as they are the only trace of what went wrong once the
        // test's folder is removed.
        ASSERT_EQ(run.waitForExit(), 0) << run.standardOutput() << run.standardError();
        const fs::path out = folder();
        EXPECT_TRUE(matchesItsSchema(out / "results.json"));
        const json results = json::parse(readFile(out / "results.json"));

        // Dynamic: four techniques (static geometry cannot roll); static: five; two sides each.
        const size_t points = (4 + 5) * 2;
        // One record for each point in each round: 18 points in 2 rounds make 36.
        ASSERT_EQ(results["records"].size(), points * 2);
        std::map<std::string, int> roundsOf;
        // The json is const, so operator[] does not add a missing key but requires it to be there.
        // A check added here should name only keys that the record is sure to have.
        for (const json& record : results["records"])
        {
            const json& field = record["field"];
            const json& point = record["point"];
            const std::string mode = point["mode"];
            const int side = field["side"];
            EXPECT_TRUE(side == 4 || side == 7) << field;
            EXPECT_EQ(point["side"], side);
            EXPECT_EQ(point["view"], "fixed");
            // The field is a square, so side 4 has to give 16 cubes and side 7 has to give 49.
            EXPECT_EQ(field["cubes"], side * side);
            // Compares the recorded flag with the outcome of the mode test, so both directions are
            // checked: dynamic points must roll and static ones must not.
            EXPECT_EQ(field["cubes_roll"], mode == "dynamic") << field;
            EXPECT_TRUE(field["instances_per_batch"].is_number()) << field;
            EXPECT_GT(field["batches"].get<long>(), 0) << field;
            EXPECT_FALSE(mode == "dynamic" && field["technique"] == "static-geometry");
            // A name seen for the first time starts at zero in the map. Afterwards the 18 names
            // with a count of 2 each show that the 36 records hold no point twice in one place and
            // missing in another.
            ++roundsOf[point["name"].get<std::string>()];
        }
        EXPECT_EQ(roundsOf.size(), points);
        for (const auto& [point, rounds] : roundsOf)
            EXPECT_EQ(rounds, 2) << point;
        // Each round runs the points in an order of its own, recorded.
        const json& order = results["settings"]["order"];
        // The method name is part of what the results promise, and the two rounds' lists must
        // differ: running the points in the same order twice would fail here even with every
        // record present.
        EXPECT_EQ(order["method"], "williams");
        ASSERT_EQ(order["rounds"].size(), 2u);
        EXPECT_NE(order["rounds"][0], order["rounds"][1]);

        ASSERT_EQ(results["points"].size(), points);
        for (const json& point : results["points"])
        {
            const json& frame = point["frame_ms"];
            // The interval has to enclose its median. Equality is allowed, since with two rounds
            // of three frames the values may coincide.
            EXPECT_LE(frame["low"].get<double>(), frame["median"].get<double>()) << point;
            EXPECT_LE(frame["median"].get<double>(), frame["high"].get<double>()) << point;
            EXPECT_EQ(frame["round_medians"].size(), 2u) << point;
            // Per cube drawn, as the record counted them.
            EXPECT_EQ(point["ns_per_cube_of"], "drawn") << point;
            // Milliseconds become nanoseconds by the factor 1e6, and the divisor is the cubes
            // drawn, not the cubes in the field. A median of 0.5 ms with 10 cubes drawn has to
            // give 50000 ns per cube. The tolerance only absorbs rounding.
            EXPECT_NEAR(point["ns_per_cube"].get<double>(),
                        frame["median"].get<double>() * 1e6 / point["in_view"]["drawn"].get<double>(), 1e-6);
            EXPECT_GT(point["peak_rss_kb"].get<double>(), 0);
            EXPECT_GT(point["exec_to_first_frame_ms"].get<double>(), 0);
            // From the deliverable's camera a field this small is a handful of cubes: entities draw
            // only those, raw-gl counts them.
            if (point["technique"] == "entities" || point["technique"] == "raw-gl")
            {
                // The flag is a text when it applies, so its type is what tells whether the point
                // was flagged. The other techniques are left unchecked here.
                EXPECT_TRUE(point["in_view"]["almost_nothing_drawn"].is_string()) << point;
            }
            // Every point's last frame was held against raw-gl's, the benchmark program's panel
            // left out; the basic techniques draw it as raw-gl does.
            const json& picture = point["picture"];
            if (point["technique"] == "raw-gl")
            {
                // The reference is not compared with itself, so its entry has to be null and not a
                // match with zero differences.
                EXPECT_TRUE(picture.is_null()) << point;
            }
            else
            {
                ASSERT_TRUE(picture.is_object()) << point;
                EXPECT_EQ(picture["against"], "raw-gl");
                // The compared area is 1280 pixels wide and 720 less 192 rows high, which is 1280
                // * 528 = 675840 pixels. A changed window size or panel height changes this
                // number.
                EXPECT_EQ(picture["pixels_compared"], 1280 * (720 - 192)) << picture;
                const std::string technique = point["technique"];
                // Of the techniques in this sweep, TextureVTF is the one neither required to match
                // nor required to differ. Whichever way it comes out, the loop over the pictures
                // further down checks that a difference is reported.
                if (technique == "HWInstancingBasic" || technique == "entities" || technique == "static-geometry")
                {
                    EXPECT_EQ(picture["matches"], true) << point["name"] << ": " << picture;
                }
            }
            if (point["technique"] == "entities")
            {
                // Entities are the base of the ratio, so their own value is exactly one. The other
                // techniques have to carry an interval as well, of which the lower end is checked.
                EXPECT_DOUBLE_EQ(point["ratio_to_entities"]["value"].get<double>(), 1.0);
            }
            else
            {
                EXPECT_TRUE(point["ratio_to_entities"]["low"].is_number()) << point;
            }
        }
        // Each technique and mode has its curve: two sides fitted in each of two rounds.
        ASSERT_EQ(results["curves"].size(), 9u);
        // Nine curves are four dynamic and five static ones, the same count as the points at a
        // single side, because a curve runs across the sides.
        for (const json& curve : results["curves"])
        {
            for (const char* term : {"floor_ms", "ns_per_cube_fit"})
            {
                EXPECT_TRUE(curve[term]["value"].is_number()) << term << ": " << curve;
                EXPECT_LE(curve[term]["low"].get<double>(), curve[term]["high"].get<double>()) << term;
            }
            // Two rounds are too few for a bend.
            EXPECT_TRUE(curve["bend_side"].is_null()) << curve;
            // A local slope lies between two neighbouring sides, so sides 4 and 7 give one. A
            // third side in the arguments would make it two.
            EXPECT_EQ(curve["local_slopes"].size(), 1u) << curve;
        }
        // Each fact only has to be present, as its value depends on the machine the test runs on.
        for (const char* fact : {"online_cpus", "cpu_model", "gl_renderer", "engine_version", "date", "git_commit"})
            EXPECT_FALSE(results["machine"][fact].is_null()) << fact;
        EXPECT_TRUE(results["failures"].empty()) << results["failures"];

        const std::string table = readFile(out / "results.md");
        // Headings, column titles and cell texts are looked for as they are printed, spaces
        // included. In the row for static geometry the word "static" is followed by two spaces
        // because the column is as wide as "dynamic", so a change to the padding breaks this
        // search.
        for (const char* text : {"## View: fixed", "| Mode", "Frame (ms)", "95 % interval (ms)",
                                 "ns per cube drawn per frame", "Cubes drawn", "Peak RSS (MiB)", "### Curve shape, view fixed", "Bend side [95 %]",
                                 "Local frame slopes (descriptive)", "ALMOST NOTHING DRAWN",
                                 "| static  | static-geometry", "| Picture", "matches raw-gl (0 px differ)",
                                 "the reference"})
            EXPECT_NE(table.find(text), std::string::npos) << text;
        // A point whose picture differs says so in its row, and its picture is kept beside raw-gl's.
        for (const json& point : results["points"])
        {
            // Only a picture that was compared and found different enters here. Where all of them
            // match, the loop checks nothing, which is a valid outcome.
            if (point["picture"].is_object() && point["picture"]["matches"] == false)
            {
                const std::string name = point["name"];
                EXPECT_NE(table.find("PICTURE DIFFERS from raw-gl"), std::string::npos) << name;
                EXPECT_TRUE(readPng((out / "pictures" / (name + ".png")).string())) << name;
            }
        }
        // The picture run of a point has a log of its own, apart from the logs of its timed
        // rounds, which end in the round's number.
        EXPECT_TRUE(fs::exists(out / "logs" / "fixed-dynamic-TextureVTF-7-picture.log"));
        // The total is 18 and not 14: the four raw-gl points are drawn as well, since the others
        // are compared with their pictures.
        EXPECT_NE(run.standardOutput().find("picture 1/18"), std::string::npos) << run.standardOutput();
        // The first line of the table stands for the whole of it. An empty table would be found in
        // any output, but the texts searched for above have already failed the test in that case.
        EXPECT_NE(run.standardOutput().find(table.substr(0, table.find('\n'))), std::string::npos) << "table not printed";
        const std::optional<RgbImage> chart = readPng((out / "sweep.png").string());
        // Fatal because the size checks that follow dereference the optional, which is empty when
        // the file is missing or cannot be decoded.
        ASSERT_TRUE(chart) << "sweep.png is not a readable PNG";
        EXPECT_EQ(chart->width, 1800);
        EXPECT_EQ(chart->height, 2300);
        // Every run's output is kept under its point's name, and each technique of each mode and
        // view is photographed once, at the largest side.
        EXPECT_TRUE(fs::exists(out / "logs" / "fixed-static-static-geometry-7-round2.log"));
        // Three of the nine screenshots are sampled, covering both modes. The file names carry
        // view, mode and technique but no side, as there is one picture for all sides.
        for (const char* shot : {"screenshot_fixed-dynamic-raw-gl.png", "screenshot_fixed-static-static-geometry.png",
                                 "screenshot_fixed-dynamic-HWInstancingBasic.png"})
            EXPECT_TRUE(readPng((out / shot).string())) << shot;
        EXPECT_NE(run.standardOutput().find("round 2/2"), std::string::npos);
        EXPECT_NE(run.standardOutput().find("left"), std::string::npos);
    }

    // The whole field in view beside the deliverable's camera, the engine's points on the bare
    // engine and the GL floor without instancing: a table and a chart per view, the cheapest
    // technique named where the whole field is in view, and the fixed view flagged as drawing
    // almost nothing. Without the picture check no point has a picture.
    TEST_F(SweepTest, ViewsAndTheBareEngineAreAxesWithATableAndAChartPerView)
    {
        // One side and one mode keep the number of runs down while two views are compared. With
        // two rounds of two frames the timings themselves mean little, so the checks look at
        // structure and not at speed.
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--views", "fixed,whole", "--sides", "12", "--techniques",
                              "HWInstancingBasic,entities,raw-gl-pretransformed", "--modes", "static", "--engine",
                              "bare", "--rounds", "2", "--frames", "2", "--warmup", "0", "--no-picture-check"}));
        ASSERT_EQ(run.waitForExit(), 0) << run.standardOutput() << run.standardError();
        const fs::path out = folder();
        EXPECT_TRUE(matchesItsSchema(out / "results.json"));
        const json results = json::parse(readFile(out / "results.json"));

        // Two views, three techniques and two rounds make 12 records, with one side and one mode
        // adding no factor.
        ASSERT_EQ(results["records"].size(), 2u * 3 * 2);
        for (const json& record : results["records"])
        {
            const json& point = record["point"];
            EXPECT_EQ(record["view"]["name"], point["view"]) << point;
            EXPECT_FALSE(record.contains("picture")) << point;
            // The technique without the engine is told apart by "floor", and the engine's points
            // by the program variant that drew them. A record of an engine point with any other
            // variant would show that the engine option had not reached it.
            if (point["technique"] == "raw-gl-pretransformed")
            {
                EXPECT_EQ(record["floor"], "pretransformed") << point;
            }
            else
            {
                EXPECT_EQ(record["variant"], "bare_static") << point;
            }
        }
        for (const json& point : results["points"])
        {
            const bool whole = point["view"] == "whole";
            if (whole)
            {
                // Side 12 gives 12 * 12 = 144 cubes, and the whole view has to have them all in
                // view.
                EXPECT_EQ(point["in_view"]["cubes"], 144) << point;
            }
            // With the whole field in view, no technique may be flagged. In the fixed view only
            // entities are checked, so the comparison with !whole asks for a text there and for
            // none in the whole view.
            if (whole || point["technique"] == "entities")
            {
                EXPECT_EQ(point["in_view"]["almost_nothing_drawn"].is_string(), !whole) << point;
            }
        }
        // One entry, because there is one side in one mode and the fixed view is not ranked.
        ASSERT_EQ(results["cheapest"].size(), 1u) << results["cheapest"];
        const json& cheapest = results["cheapest"][0];
        EXPECT_EQ(cheapest["side"], 12);
        // Two of the three techniques are ranked. The pretransformed one is a floor to compare
        // with and appears under "over_floors" instead.
        EXPECT_EQ(cheapest["order"].size(), 2u);
        // The runner-up divided by the cheapest cannot be below one unless the ranking is the
        // wrong way round.
        EXPECT_TRUE(cheapest["next_over_cheapest"]["value"].get<double>() >= 1.0) << cheapest;
        EXPECT_TRUE(cheapest["over_floors"]["raw-gl-pretransformed"]["low"].is_number()) << cheapest;

        const std::string table = readFile(out / "results.md");
        for (const char* text : {"## View: fixed", "## View: whole", "### Cheapest technique per side, whole field in view",
                                 "Cheapest over raw-gl-pretransformed [95 %]", "engine points on bare", "not checked"})
            EXPECT_NE(table.find(text), std::string::npos) << text;
        // The fixed view's chart keeps the plain name, and the whole view's has the view in its
        // name.
        for (const char* file : {"sweep.png", "sweep-whole.png", "screenshot_whole-static-raw-gl-pretransformed.png",
                                 "screenshot_fixed-static-entities.png"})
            EXPECT_TRUE(readPng((out / file).string())) << file;
    }

    // A build whose stage lacks the materials of the other techniques: their points fail with
    // their logs named, the basic technique's points are measured all the same.
    TEST_F(SweepTest, FailingPointIsNamedWithItsLogAndTheOthersGoOn)
    {
        const fs::path build = parent / "build";
        fs::create_directories(build);
        // The programs are only linked, but the stage has to be a real copy, because a file is
        // deleted from it next. Through a link, that deletion would reach the build the other
        // tests use.
        fs::create_directory_symlink(fs::path(buildDir) / "bench", build / "bench");
        fs::copy(fs::path(buildDir) / "stage", build / "stage", fs::copy_options::recursive);
        fs::remove(build / "stage/media/materials/InstancedCubes.material");

        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3", "--techniques", "entities,HWInstancingBasic", "--modes", "static",
                              "--rounds", "1", "--frames", "2", "--warmup", "0"},
                             build.string()));
        // One failed point is enough for exit code 1, although the other was measured and its
        // results were written. The "exit 1" in the printed line below is the failed program's own
        // code, not the script's.
        EXPECT_EQ(run.waitForExit(), 1);
        const std::string printed = run.standardOutput();
        EXPECT_NE(printed.find("fixed-static-entities-3"), std::string::npos) << printed;
        EXPECT_NE(printed.find("FAILED (exit 1)"), std::string::npos) << printed;

        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"));
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        const json& failure = results["failures"][0];
        EXPECT_EQ(failure["point"], "fixed-static-entities-3");
        // Tells a point that failed by itself from one cut off by a signal, which the interruption
        // tests expect to be marked true.
        EXPECT_EQ(failure["incomplete"], false);
        EXPECT_NE(failure["reason"].get<std::string>().find("Kestrin/Plain/Cube"), std::string::npos) << failure;
        EXPECT_TRUE(fs::exists(failure["log"].get<std::string>()));
        // Two points in one round give one record here, since the failed one leaves an entry under
        // "failures" and none under "records".
        ASSERT_EQ(results["records"].size(), 1u);
        EXPECT_EQ(results["records"][0]["field"]["technique"], "HWInstancingBasic");
        EXPECT_NE(readFile(out / "results.md").find("## Points not measured"), std::string::npos);
    }

    // A point its program refuses is named with the program's own error line, not the usage text
    // the program prints after it.
    TEST_F(SweepTest, ARefusedPointIsNamedWithTheProgramsErrorLine)
    {
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3", "--techniques", "ShaderBased", "--per-batch", "300", "--modes", "static",
                              "--rounds", "1", "--frames", "1", "--warmup", "0"}));
        // The wait is bounded and gives an empty optional when time runs out, so a script that
        // hangs fails this test and does not block the whole run. The optional has to be checked
        // before it is dereferenced.
        const std::optional<int> exitCode = run.waitForExitWithin(stopped_command::limit);
        ASSERT_TRUE(exitCode) << "sweep.sh did not end within the limit";
        EXPECT_EQ(*exitCode, 1) << run.standardOutput() << run.standardError();
        const json results = json::parse(readFile(folder() / "results.json"));
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        const std::string reason = results["failures"][0]["reason"];
        // rfind with position 0 can only match at the very start, which makes this a test for a
        // prefix. A reason that began with the usage text and had the error further on would fail.
        // Exit 2 is the benchmark program's code, while the sweep itself ends with 1.
        EXPECT_EQ(reason.rfind("exit 2: kestrin_bench_v1_static: --per-batch 300 is over ShaderBased's limit", 0), 0u)
            << reason;
        EXPECT_NE(readFile(folder() / "results.md").find(reason), std::string::npos);
    }

    TEST_F(SweepTest, CtrlCKeepsWhatFinishedAndMarksTheLastPointIncomplete)
    {
        // Two points in three rounds would give six records. The 400 frames make each run long
        // enough that the second point is still busy when the interrupt arrives.
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3,5", "--techniques", "HWInstancingBasic", "--modes", "dynamic",
                              "--rounds", "3", "--frames", "400", "--warmup", "0"}));
        // Once the second point has started, interrupt it.
        ASSERT_TRUE(run.pollUntil("the second point",
                                  [&] { return run.standardOutput().find("point 2/2") != std::string::npos; }))
            << run.standardOutput() << run.standardError();
        run.interrupt();
        // By shell convention a command ended by a signal reports 128 plus its number, so SIGINT,
        // number 2, gives 130.
        EXPECT_EQ(run.waitForExit(), 130) << run.standardOutput() << run.standardError();

        const fs::path out = folder();
        // Parsing without exceptions turns a file cut short into a discarded value, so the
        // assertion after it can print the script's output, which an exception would lose.
        const json results = json::parse(readFile(out / "results.json"), nullptr, false);
        ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
        EXPECT_TRUE(matchesItsSchema(out / "results.json"));
        EXPECT_EQ(results["settings"]["interrupted"], true);
        // The first point had finished before the second was announced, so at least one record
        // must survive. The exact number is left open because it depends on when the signal lands;
        // fewer than six shows that the sweep really stopped early.
        ASSERT_GE(results["records"].size(), 1u);
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        EXPECT_EQ(results["failures"][0]["incomplete"], true);
        EXPECT_LT(results["records"].size(), 6u);
        EXPECT_NE(readFile(out / "results.md").find("interrupted by Ctrl-C"), std::string::npos);
        EXPECT_TRUE(readPng((out / "sweep.png").string()));
    }

    // A signal once every point has finished, while the analysis writes the results (held there),
    // to the sweep's process group: the results are written whole, and the sweep ends with the
    // signal's code.
    class SweepLateSignalTest : public SweepTest, public ::testing::WithParamInterface<stopped_command::GroupSignal>
    {
    };

    TEST_P(SweepLateSignalTest, WhileTheResultsAreWrittenLetsThemBeWrittenWhole)
    {
        // The hold supplies the PATH that the script is run with, so it is created before the run.
        // Being declared first it is also destroyed last, after the ProgramRun that uses it.
        const stopped_command::AnalysisHold hold(parent / "hold");
        RunOptions options = sweep({"--sides", "3", "--techniques", "entities,HWInstancingBasic", "--modes", "static",
                                    "--rounds", "1", "--frames", "2", "--warmup", "0"});
        options.setEnvironment["PATH"] = hold.path();
        ProgramRun run(sweepScript, parent.string(), options);
        // The signal and the exit code expected for it come from the same parameter, so a new kind
        // of stop needs one entry and no change here. An empty result means that no exit code was
        // obtained.
        const std::optional<int> exitCode = stopped_command::signalWhileHeld(run, hold, GetParam().signal);
        ASSERT_TRUE(exitCode);
        EXPECT_EQ(*exitCode, GetParam().exitCode) << run.standardOutput() << run.standardError();

        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"), nullptr, false);
        ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
        // Both points had finished before the signal, so both records are there and no point is
        // marked incomplete. The sweep as a whole still counts as interrupted, unlike in the
        // Ctrl-C test, where the running point is also listed as a failure.
        EXPECT_EQ(results["records"].size(), 2u);
        EXPECT_EQ(results["settings"]["interrupted"], true);
        EXPECT_TRUE(results["failures"].empty()) << results["failures"];
        EXPECT_NE(readFile(out / "results.md").find("## View: fixed"), std::string::npos);
        EXPECT_TRUE(readPng((out / "sweep.png").string()));
        // "Traceback" heads the report Python prints for an uncaught exception, so finding it
        // would mean the signal broke into the analysis even if the files look whole.
        EXPECT_EQ(run.standardError().find("Traceback"), std::string::npos) << run.standardError();
    }

    // Runs the test once for each stop in the shared list, with the shared function giving each
    // case its name.
    INSTANTIATE_TEST_SUITE_P(
        Signals, SweepLateSignalTest,
        stopped_command::everyStop, stopped_command::nameOf);

    // SIGHUP after the first round, to the group as a closed terminal sends it or to the script
    // alone: the point running is marked incomplete, what finished is written, the sweep ends with
    // 129 and no point's program (here the bare engine's) outlives it.
    class SweepHangupTest : public SweepTest, public ::testing::WithParamInterface<bool>
    {
    };

    TEST_P(SweepHangupTest, AfterTheFirstRoundWritesWhatFinishedAndLeavesNothingRunning)
    {
        // Two points in two rounds, with 2000 frames each so that a point of the second round is
        // still running when the signal comes.
        ProgramRun run(sweepScript, parent.string(),
                       sweep({"--sides", "3,5", "--techniques", "HWInstancingBasic", "--modes", "dynamic", "--engine",
                              "bare", "--rounds", "2", "--frames", "2000", "--warmup", "0"}));
        // The parameter chooses the target: true sends the signal to the process group, false to
        // the script alone. In the second case the script itself has to end the program it
        // started, which the check on what is left running shows.
        const stopped_command::Ending ending = stopped_command::hangUpInTheSecondRound(run, GetParam());
        ASSERT_TRUE(ending.exitCode) << "sweep.sh did not end within the limit after SIGHUP";
        EXPECT_EQ(ending.leftRunning, "") << "processes of the sweep still ran after it ended";
        // SIGHUP is signal 1, so the code is 128 + 1 = 129.
        EXPECT_EQ(*ending.exitCode, 129) << run.standardOutput() << run.standardError();

        const fs::path out = folder();
        const json results = json::parse(readFile(out / "results.json"), nullptr, false);
        ASSERT_FALSE(results.is_discarded()) << run.standardOutput() << run.standardError();
        EXPECT_EQ(results["settings"]["interrupted"], true);
        EXPECT_EQ(results["records"].size(), 2u) << "the first round's two points";
        ASSERT_EQ(results["failures"].size(), 1u) << results["failures"];
        EXPECT_EQ(results["failures"][0]["incomplete"], true);
        EXPECT_NE(results["failures"][0]["reason"].get<std::string>().find("interrupted by SIGHUP"), std::string::npos);
    }

    // The test names are made from the flag, so a failure reads as one of the two targets and not
    // as a bare number.
    INSTANTIATE_TEST_SUITE_P(Hangups, SweepHangupTest, ::testing::Values(true, false),
                             [](const ::testing::TestParamInfo<bool>& info) {
                                 return std::string(info.param ? "ToTheGroup" : "ToTheScriptAlone");
                             });

    // A small tmpfs, nearly full, as the output parent: the sweep ends with 1 naming the folder,
    // and what it leaves there is whole.
    TEST_F(SweepTest, OutputOnANearlyFullDiskEndsNamingTheFolderWithNoFileCutShort)
    {
        // Skips and does not fail where the mount is impossible: without root here, or below where
        // root is not allowed to mount, as in some containers.
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small full file system needs root";
        const fs::path disk = parent / "disk";
        fs::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        {
            // The filler takes 262144 - 24576 = 237568 bytes and leaves at most 24 KiB for the
            // sweep. The block around it closes the stream, so that the bytes are on the disk
            // before the script starts.
            std::ofstream filler(disk / "filler", std::ios::binary);
            filler << std::string(256 * 1024 - 24 * 1024, 'x');
        }
        RunOptions options = sweep({"--sides", "3", "--techniques", "HWInstancingBasic,entities", "--modes", "static",
                                    "--rounds", "1", "--frames", "2", "--warmup", "0"});
        // Replaces the folder that sweep() put last, so the output goes to the small disk while
        // the rest of the request stays as usual.
        options.arguments.back() = (disk / "out").string();
        ProgramRun run(sweepScript, parent.string(), options);
        // Waits first and reads the streams afterwards, so that the text searched below includes
        // what the script prints at its end.
        const int exitCode = run.waitForExit();
        const std::string output = run.standardOutput() + run.standardError();

        EXPECT_EQ(exitCode, 1) << output;
        EXPECT_NE(output.find("into the output folder '" + (disk / "out").string()), std::string::npos) << output;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(disk / "out"))
        {
            const fs::path& file = entry.path();
            SCOPED_TRACE(file.string());
            // Checked before folders are passed over, so it holds for them as well. A name with a
            // leading dot marks a file that was still being written and should have been renamed
            // or removed.
            EXPECT_NE(file.filename().string().front(), '.') << "a part-written file was left";
            if (!entry.is_regular_file())
                continue;
            // Whatever its type, a file must not be empty. Pictures and JSON files are also
            // decoded in full, as one of those can have a size above zero and still be cut short.
            EXPECT_GT(fs::file_size(file), 0u);
            if (file.extension() == ".png")
            {
                EXPECT_TRUE(readPng(file.string()));
            }
            if (file.extension() == ".json")
            {
                EXPECT_FALSE(json::parse(readFile(file), nullptr, false).is_discarded());
            }
        }
        // Has to come after the loop, which reads files on the mount, and before TearDown removes
        // the parent folder. MNT_DETACH takes the mount out of the tree at once even if something
        // still uses it. A failed EXPECT does not leave the test, so it does not keep control from
        // getting here.
        umount2(disk.c_str(), MNT_DETACH);
    }

    // Refused before anything runs: exit 2, the message, nothing written.
    struct RefusedSweep
    {
        // Becomes the last part of the test's name, so it has to be unique in the list and may
        // hold only letters, digits and underscores. The entries below fill this struct by
        // position, so the order of its fields must not change.
        const char* name;
        std::vector<std::string> arguments;
        // Looked for as a part of the output, so an entry may stop before text that depends on the
        // machine, such as the largest window the driver allows.
        const char* message;
        // A tool left off PATH, or none.
        const char* missingTool = nullptr;
        // Added to what sweep() sets. An entry that needs this but leaves out no tool has to give
        // nullptr for missingTool, since the fields are filled in order.
        std::map<std::string, std::string> environment = {};
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's
    // namespace. Without it, a failure would show the parameter as raw bytes.
    void PrintTo(const RefusedSweep& request, std::ostream* os)
    {
        *os << request.name;
    }

    class SweepRefusesTest : public SweepTest, public ::testing::WithParamInterface<RefusedSweep>
    {
    };

    TEST_P(SweepRefusesTest, WithTheUsageCodeAndAMessageBeforeRunningAnything)
    {
        const RefusedSweep& request = GetParam();
        RunOptions options = sweep(request.arguments);
        // Inserting does not replace a name that is already set, so a request cannot change the
        // BUILD_DIR given by sweep().
        options.setEnvironment.insert(request.environment.begin(), request.environment.end());
        if (request.missingTool)
        {
            // Every program of /usr/bin but the one left out.
            const fs::path bin = parent / "bin";
            fs::create_directory(bin);
            // Links stand in for the programs, and PATH is then this folder alone, so the tool
            // left out cannot be found elsewhere and the script's other tools still can.
            for (const fs::directory_entry& entry : fs::directory_iterator("/usr/bin"))
                if (entry.path().filename() != request.missingTool)
                    fs::create_symlink(entry.path(), bin / entry.path().filename());
            options.setEnvironment["PATH"] = bin.string();
        }
        // The number of CPUs is known only when the test runs, so the list holds a word in its
        // place. CPUs are numbered from 0: with 8 configured the last is 7, and the word becomes
        // "8". The reference lets the value be changed inside the map.
        for (auto& [name, value] : options.setEnvironment)
            if (value == "ONE_PAST_LAST_CPU")
                value = std::to_string(sysconf(_SC_NPROCESSORS_CONF));
        ProgramRun run(sweepScript, parent.string(), options);
        const std::optional<int> exitCode = run.waitForExitWithin(stopped_command::limit);
        ASSERT_TRUE(exitCode) << "sweep.sh did not end within the limit";
        const std::string output = run.standardOutput() + run.standardError();

        // Code 2 means the request was turned down; code 1 is for a sweep that started and had a
        // point fail. The folder check below confirms it, as "out" is not made in a refused run.
        EXPECT_EQ(*exitCode, 2) << output;
        EXPECT_NE(output.find(request.message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(parent / "out")) << "a refused sweep made its output folder";
    }

    // Each entry breaks one condition and names the message for it. In the first, "050" is
    // reported as side '50' named twice, so sides are compared as numbers and not as text. Most
    // entries leave the last two fields at their defaults.
    INSTANTIATE_TEST_SUITE_P(
        BadRequests, SweepRefusesTest,
        ::testing::Values(
            RefusedSweep{"SideNamedTwice", {"--sides", "50,100,050"}, "--sides: side '50' named twice"},
            RefusedSweep{"TechniqueNamedTwice", {"--techniques", "entities,raw-gl,entities"},
                         "--techniques: technique 'entities' named twice"},
            RefusedSweep{"ViewNamedTwice", {"--views", "whole,whole"}, "--views: view 'whole' named twice"},
            RefusedSweep{"UnknownView", {"--views", "above"}, "--views: unknown view 'above'"},
            RefusedSweep{"UnknownTechnique", {"--techniques", "raw-vk"}, "--techniques: unknown technique 'raw-vk'"},
            RefusedSweep{"ShareWithoutPartial", {"--share", "0.5"}, "--share applies to the partial view only"},
            RefusedSweep{"ShareOfNothing", {"--views", "partial", "--share", "0.0"},
                         "--share takes a share of the field above 0 and at most 1, not '0.0'"},
            RefusedSweep{"ShareAboveWhole", {"--views", "partial", "--share", "1.5"},
                         "--share takes a share of the field above 0 and at most 1, not '1.5'"},
            RefusedSweep{"MalformedWindow", {"--window", "800-600"}, "--window takes WIDTHxHEIGHT, not '800-600'"},
            RefusedSweep{"ZeroRounds", {"--rounds", "0"}, "--rounds must be at least 1, not 0"},
            RefusedSweep{"SideOver1000", {"--sides", "1001"}, "--sides must be at most 1000, not 1001"},
            RefusedSweep{"RoundsWhenCounting", {"--instructions", "--rounds", "2"},
                         "--rounds does not apply to --instructions"},
            RefusedSweep{"PictureCheckWhenCounting", {"--decide", "--no-picture-check"},
                         "--no-picture-check does not apply to --instructions, which draws no picture to check"},
            RefusedSweep{"ViewsWhenDeciding", {"--decide", "--views", "fixed"},
                         "--decide counts with the whole field in view: no --views"},
            RefusedSweep{"StaticGeometryRolling", {"--techniques", "static-geometry", "--modes", "dynamic"},
                         "no point to run: static-geometry runs in static mode only"},
            RefusedSweep{"WithoutXdpyinfo", {"--sides", "3", "--techniques", "entities"},
                         "needs xdpyinfo (Debian package x11-utils)", "xdpyinfo"},
            RefusedSweep{"WithoutTaskset", {"--sides", "3"}, "needs taskset (Debian package util-linux)", "taskset",
                         {{"CORES", "0,1"}}},
            // Each would otherwise run its one point and fail it.
            RefusedSweep{"WindowOfNothing", {"--window", "0x0", "--sides", "3", "--techniques", "entities", "--modes",
                                             "static", "--rounds", "1", "--frames", "1"},
                         "--window 0x0: this driver draws windows of 1 to"},
            RefusedSweep{"WindowBeyondTheDriver", {"--window", "99999x99999", "--sides", "3", "--techniques",
                                                   "entities", "--modes", "static", "--rounds", "1", "--frames", "1"},
                         "--window 99999x99999: this driver draws windows of 1 to"},
            RefusedSweep{"CoresPastTheLastCpu", {"--sides", "3"}, "cannot pin to CORES='", nullptr,
                         {{"CORES", "ONE_PAST_LAST_CPU"}}},
            RefusedSweep{"CoresOpenRange", {"--sides", "3"}, "cannot pin to CORES='0-'", nullptr, {{"CORES", "0-"}}},
            RefusedSweep{"CoresWord", {"--sides", "3"}, "cannot pin to CORES='abc'", nullptr, {{"CORES", "abc"}}},
            RefusedSweep{"CoresBackwards", {"--sides", "3"}, "cannot pin to CORES='11-6'", nullptr,
                         {{"CORES", "11-6"}}}),
        [](const ::testing::TestParamInfo<RefusedSweep>& info) { return std::string(info.param.name); });
}
