// The benchmark programs as built, run from copies of the stage on the test's display: the record
// a short run writes, the command lines they refuse before the engine starts, and the hostile
// files, disks and environments they and raw-gl end on cleanly.
#include "AllowedCpus.h"
#include "DirectoryEntries.h"
#include "FaultSetup.h"
#include "MeshBytes.h"
#include "ProgramRun.h"
#include "RgbImage.h"
#include "SchemaCheck.h"
#include "StagedDirectory.h"
#include "records/ProcessFacts.h"
#include "records/StartClock.h"

#include <OgrePrerequisites.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace
{
    // What a run left once it had ended: its exit code and the full text of both output streams.
    // The tests put err into their failure text, so a failed check shows what the program itself
    // complained of.
    struct Finished
    {
        int exitCode;
        std::string out;
        std::string err;
    };

    // The folder of the built programs, fixed when the test is compiled. It is prefixed to each
    // program's name because the runs start in a stage directory, not in the build folder.
    const std::string benchDir = KESTRIN_BENCH_DIR;

    // Runs one program to its end with directory as its working directory, so relative names such
    // as record.json in its arguments land in that stage. It waits without a time limit; tests of
    // inputs that might hang a program use ProgramRun directly with waitForExitWithin.
    Finished runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                        const std::string& directory)
    {
        RunOptions options;
        options.arguments = arguments;
        ProgramRun run(executable, directory, options);
        // Waiting comes before the two streams are read, so that the returned text covers the run
        // to its end.
        const int exitCode = run.waitForExit();
        return {exitCode, run.standardOutput(), run.standardError()};
    }

    // Names the benchmark program by its variant: "v1_dynamic" runs kestrin_bench_v1_dynamic. The
    // bare engine, raw-gl and the launcher do not follow this pattern and go through runProgram.
    Finished runBench(const std::string& variant, const std::vector<std::string>& arguments,
                      const std::string& directory)
    {
        return runProgram(benchDir + "/kestrin_bench_" + variant, arguments, directory);
    }

    // The CPUs this test process may run on. A child inherits the affinity of its parent, so a
    // program started without taskset has to report the same number in its record.
    int usableCpus()
    {
        return int(allowedCpus().size());
    }

    // Different from measuredFrames, so that a record that swapped the two counts, or added
    // warm-up frames to the trace, would fail the checks on frames and trace length.
    const int warmupFrames = 2;
    // An odd count gives the sorted trace one middle value, trace[5 / 2] = trace[2], which the
    // median is checked against. Five frames are also so few that RecordTest expects null for the
    // 99th percentile and the 1% low; a larger count may turn those into numbers.
    const int measuredFrames = 5;

    // One benchmark program with an optional tuning, and what its record must then say. The suite
    // below lists the combinations, and RecordTest reads them through GetParam.
    struct RecordCase
    {
        const char* variant;
        // The letter given to --tuned, or an empty string for none. It must not be null, since the
        // code tests its first character with *c.tuning.
        const char* tuning;
        // The engine interface the record must name, 1 or 2. With 2 on an engine of major version
        // 1, the record must also set v2_interface_on_v1_engine.
        int interface;
        // Whether the roll stage must take measurable time. Together with an empty tuning it also
        // decides whether the record must hold a matched plain roll.
        bool cubesRoll;
        // Scene nodes that move, and so a plain roll to compare with.
        bool movingNodes;
    };

    // GoogleTest finds this by argument-dependent lookup and prints the case with it, for example
    // "v1_dynamic tuned a", in place of the raw bytes of the struct.
    void PrintTo(const RecordCase& c, std::ostream* out)
    {
        *out << c.variant << (*c.tuning ? std::string(" tuned ") + c.tuning : "");
    }

    // Test names must be unique within a suite, and v1_dynamic is listed four times, so the tuning
    // joins the name: "v1_dynamic" alone, then "v1_dynamic_tuned_a" and so on. The underscores
    // keep to the characters GoogleTest accepts in names.
    std::string caseName(const ::testing::TestParamInfo<RecordCase>& info)
    {
        const std::string tuning = info.param.tuning;
        return info.param.variant + (tuning.empty() ? "" : "_tuned_" + tuning);
    }

    // Makes one short run per case in a stage of its own and keeps its parsed record for the test
    // body. The stage is a member, so the screenshot and the log can still be read after SetUp.
    class RecordTest : public ::testing::TestWithParam<RecordCase>
    {
    protected:
        // A fatal failure here keeps the test body from running, so the body can rely on a run
        // that ended with 0 and on a record that was there to parse.
        void SetUp() override
        {
            const RecordCase& c = GetParam();
            // The output names are relative and so fall into the stage, which is the run's working
            // directory; the checks look for them there.
            std::vector<std::string> arguments{"--warmup", std::to_string(warmupFrames), "--frames",
                                               std::to_string(measuredFrames), "--json", "record.json",
                                               "--screenshot", "last.png"};
            // The option is left out altogether for untuned cases: an empty value would be a
            // different command line, and the static variants refuse --tuned.
            if (*c.tuning)
                arguments.insert(arguments.end(), {"--tuned", c.tuning});
            run = runBench(c.variant, arguments, stage.path());
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ASSERT_TRUE(stage.hasFile("record.json"));
            // A schema mismatch does not stop the test, so the comparisons in the body still run
            // and can show which figure is off.
            EXPECT_TRUE(matchesItsSchema(stage.path() + "/record.json"));
            record = Json::parse(stage.readFile("record.json"));
        }

        // Reads a figure by its JSON pointer, for example "/frame_ms/mean". A missing path or a
        // null throws and fails the test, while a whole number converts to double, so callers need
        // not care how the figure was written.
        double number(const std::string& path) const
        {
            return record.at(Json::json_pointer(path)).get<double>();
        }

        StagedDirectory stage{KESTRIN_STAGE_DIR, false};
        Finished run;
        Json record;
    };

    // First checks that the keys exist with their types, then compares the values with the case,
    // and last recomputes derived figures from the trace and from the parts they are made of. The
    // order matters: later lines read keys without asking whether they are there.
    TEST_P(RecordTest, ShortRunWritesACompleteConsistentRecordAndItsLastFrame)
    {
        const RecordCase& c = GetParam();

        // The keys a record must have whichever variant ran, each with its expected JSON type.
        // Keys that depend on the case, such as tuning and roll_vs_plain, are checked further down
        // instead.
        const struct
        {
            const char* path;
            // Null is a type of its own here, so a key listed as null must be present and hold
            // null; leaving it out fails as well.
            Json::value_t type;
        } keys[] = {
            {"/variant", Json::value_t::string},
            {"/label", Json::value_t::string},
            {"/engine/version", Json::value_t::string},
            {"/engine/interface", Json::value_t::number_unsigned},
            {"/engine/v2_interface_on_v1_engine", Json::value_t::boolean},
            {"/render_system", Json::value_t::string},
            {"/gl_renderer", Json::value_t::string},
            {"/cpus", Json::value_t::number_unsigned},
            {"/frames/warmup", Json::value_t::number_unsigned},
            {"/frames/measured", Json::value_t::number_unsigned},
            {"/startup_ms/exec_to_first_frame", Json::value_t::number_float},
            {"/startup_ms/process_start", Json::value_t::number_float},
            {"/startup_ms/root_and_plugins", Json::value_t::number_float},
            {"/startup_ms/window", Json::value_t::number_float},
            {"/startup_ms/resources_and_overlay", Json::value_t::number_float},
            {"/startup_ms/field", Json::value_t::number_float},
            {"/startup_ms/first_frame", Json::value_t::number_float},
            {"/startup_ms/clock_starts_at", Json::value_t::string},
            {"/pinned_to", Json::value_t::string},
            {"/online_cpus", Json::value_t::number_unsigned},
            {"/roll_baseline/kind", Json::value_t::string},
            {"/frame_ms/mean", Json::value_t::number_float},
            {"/frame_ms/median", Json::value_t::number_float},
            {"/frame_ms/p95", Json::value_t::number_float},
            {"/frame_ms/p99", Json::value_t::null},
            {"/frame_ms/max", Json::value_t::number_float},
            {"/low_1pct_fps", Json::value_t::null},
            {"/frame_trace_ms", Json::value_t::array},
            {"/engine_stats/triangles", Json::value_t::number_unsigned},
            {"/engine_stats/batches", Json::value_t::number_unsigned},
            {"/view/cubes_in_frustum", Json::value_t::number_unsigned},
            {"/view/cubes_drawn", Json::value_t::number_unsigned},
            {"/own_work/frame_started_ms", Json::value_t::number_float},
            {"/own_work/rendering_queued_ms", Json::value_t::number_float},
            {"/own_work/frame_ended_ms", Json::value_t::number_float},
            {"/own_work/per_frame_ms", Json::value_t::number_float},
            {"/own_work/share", Json::value_t::number_float},
            {"/frame_stages_ms/roll", Json::value_t::number_float},
            {"/frame_stages_ms/render", Json::value_t::number_float},
            {"/process_cpu_ms_per_frame", Json::value_t::number_float},
            {"/peak_rss_kb", Json::value_t::number_unsigned},
        };
        for (const auto& key : keys)
        {
            const Json::json_pointer pointer(key.path);
            // Asks with contains because at would throw on an absent key, and the failure would
            // then not say which key it was.
            ASSERT_TRUE(record.contains(pointer)) << key.path << " missing";
            // Integral figures may come out whole; a float key may too.
            const Json::value_t type = record.at(pointer).type();
            // Lets a float key hold 16 where 16.0 was meant. The allowance goes one way: a count
            // such as /cpus written as 4.0 still fails, because its key expects an unsigned
            // number.
            const bool numberAsFloat = key.type == Json::value_t::number_float &&
                                       (type == Json::value_t::number_unsigned ||
                                        type == Json::value_t::number_integer);
            EXPECT_TRUE(type == key.type || numberAsFloat) << key.path << " is " << record.at(pointer);
        }

        // The engine's rates exist once it has worked them out, a second into the run.
        for (const char* rate : {"avg_fps", "best_fps", "worst_fps"})
        {
            // A run this short can end before the engine has a rate, so null passes. Zero does
            // not: a rate that is given must be above 0.
            const Json& value = record["engine_stats"][rate];
            EXPECT_TRUE(value.is_null() || (value.is_number() && value.get<double>() > 0))
                << rate << " is " << value;
        }

        // What ran, true to the executable.
        EXPECT_EQ(record["variant"], c.variant);
        if (*c.tuning)
        {
            EXPECT_EQ(record["tuning"], c.tuning);
            // The label continues with words the test leaves open, so only its start is compared.
            // rfind with position 0 can match at the very start alone, and so returns 0 exactly
            // when the label begins with the prefix, such as "v1_dynamic tuned (a): ".
            const std::string prefix = std::string(c.variant) + " tuned (" + c.tuning + "): ";
            EXPECT_EQ(record["label"].get<std::string>().rfind(prefix, 0), 0u) << record["label"];
        }
        else
        {
            EXPECT_TRUE(record["tuning"].is_null());
            EXPECT_EQ(record["label"], c.variant);
        }
        EXPECT_EQ(record["engine"]["interface"], c.interface);
        // True for the v2 variants in a build against major version 1 of the engine and false
        // otherwise, so the expected value follows the headers this test is compiled with.
        EXPECT_EQ(record["engine"]["v2_interface_on_v1_engine"], c.interface == 2 && OGRE_VERSION_MAJOR == 1);
        EXPECT_EQ(record["engine"]["version"], std::to_string(OGRE_VERSION_MAJOR) + "." +
                                                   std::to_string(OGRE_VERSION_MINOR) + "." +
                                                   std::to_string(OGRE_VERSION_PATCH));
        // The stage's ogre.cfg picks the render system.
        EXPECT_EQ(record["render_system"], "OpenGL Rendering Subsystem");
        EXPECT_FALSE(record["gl_renderer"].get<std::string>().empty());
        EXPECT_EQ(record["cpus"], usableCpus());

        // Frame counts as asked, and figures that agree with the trace.
        EXPECT_EQ(record["frames"]["warmup"], warmupFrames);
        EXPECT_EQ(record["frames"]["measured"], measuredFrames);
        // A copy, because it is sorted further down to find the median and the maximum; the record
        // keeps the frames in the order they ran.
        std::vector<double> trace = record["frame_trace_ms"].get<std::vector<double>>();
        // Fatal, because the lines below dereference min_element and index the middle of the
        // trace, which an empty or short one would not allow.
        ASSERT_EQ(trace.size(), size_t(measuredFrames));
        EXPECT_GT(*std::min_element(trace.begin(), trace.end()), 0);
        // The slack for comparing a written figure with one recomputed from other written figures,
        // in the unit of the record. Figures rounded on their own need not agree to the last
        // digit.
        const double rounding = 1e-3;
        // The sum starts from 0.0, not 0: accumulate works in the type of its start value, and an
        // int would cut every partial sum down to a whole number.
        EXPECT_NEAR(number("/frame_ms/mean"), std::accumulate(trace.begin(), trace.end(), 0.0) / trace.size(),
                    rounding);
        std::sort(trace.begin(), trace.end());
        // Valid only after the sort above and for an odd count: of five sorted frames trace[2] has
        // two on either side.
        EXPECT_NEAR(number("/frame_ms/median"), trace[measuredFrames / 2], rounding);
        EXPECT_NEAR(number("/frame_ms/max"), trace.back(), rounding);
        // The 95th percentile is not recomputed, because that would fix one way of interpolating
        // between frames. It only has to lie between the median and the maximum.
        EXPECT_LE(number("/frame_ms/median"), number("/frame_ms/p95"));
        EXPECT_LE(number("/frame_ms/p95"), number("/frame_ms/max"));

        // Start-up parts add up to the whole; each is a duration.
        double parts = 0;
        // These parts must cover the whole start-up without overlap, or the sum below fails.
        // tuning_setup is read for untuned variants too, so it has to be a number in their records
        // as well.
        for (const char* part : {"process_start", "root_and_plugins", "window", "resources_and_overlay",
                                 "field", "tuning_setup", "first_frame"})
        {
            EXPECT_GE(record["startup_ms"][part].get<double>(), 0) << part;
            parts += record["startup_ms"][part].get<double>();
        }
        // A stretch of start-up that no part accounts for, or one counted twice, shows up here as
        // a difference larger than the rounding.
        EXPECT_NEAR(number("/startup_ms/exec_to_first_frame"), parts, rounding);
        // Started directly, not through the compare's launcher.
        EXPECT_EQ(record["startup_ms"]["clock_starts_at"].get<std::string>().rfind("fork", 0), 0u);

        // Own work lies inside the frame.
        const double ownWork = number("/own_work/frame_started_ms") +
                               number("/own_work/rendering_queued_ms") + number("/own_work/frame_ended_ms");
        EXPECT_NEAR(number("/own_work/per_frame_ms"), ownWork, rounding);
        EXPECT_GE(number("/own_work/share"), 0);
        EXPECT_LE(number("/own_work/share"), 1);
        // The share is own work over the mean frame: 0.5 ms in a mean frame of 10 ms gives 0.05.
        // The two bounds above fail for a share written as a percentage such as 5.
        EXPECT_NEAR(number("/own_work/share"), ownWork / number("/frame_ms/mean"), rounding);
        EXPECT_NEAR(number("/frame_stages_ms/roll"), number("/own_work/frame_started_ms"), rounding);
        // Rendering is what remains of the mean frame once own work is taken out. With a mean of
        // 10 ms and 0.5 ms of own work, the render stage must be 9.5 ms.
        EXPECT_NEAR(number("/frame_stages_ms/render") + ownWork, number("/frame_ms/mean"), rounding);
        // Tuned variants are included, since their cubes roll too. Nothing is demanded of the
        // static variants beyond the agreement of the roll stage with frame_started_ms.
        if (c.cubesRoll)
        {
            EXPECT_GT(number("/frame_stages_ms/roll"), 0);
        }

        // A matched plain roll exactly where the deliverable's own roll runs: as many frames as
        // measured, both loops in each, their ratio that of their medians.
        const Json& baseline = record["roll_baseline"];
        // Of the cases in the suite this holds for v1_dynamic and v2_dynamic without a tuning. A
        // tuned run rolls its cubes another way, so it has no matched plain roll and must give a
        // reason instead.
        const bool ownRoll = c.cubesRoll && !*c.tuning;
        EXPECT_EQ(baseline["kind"], ownRoll ? "matched plain roll" : "none") << baseline;
        // Checks both directions at once: the ratio must be a number where the roll is the
        // program's own, and must not be one elsewhere.
        EXPECT_EQ(record["roll_vs_plain"].is_number(), ownRoll) << record["roll_vs_plain"];
        if (ownRoll)
        {
            const std::vector<double> roll = baseline["roll_trace_ms"];
            const std::vector<double> plain = baseline["plain_trace_ms"];
            EXPECT_EQ(baseline["frames"], measuredFrames);
            ASSERT_EQ(roll.size(), size_t(measuredFrames));
            ASSERT_EQ(plain.size(), size_t(measuredFrames));
            // The plain loop's median divides the ratio checked below, so its times have to be
            // above zero.
            EXPECT_GT(*std::min_element(plain.begin(), plain.end()), 0);
            // Looser than the other comparisons because division magnifies rounding. A roll median
            // of 0.200 over a plain one of 0.100 gives 2, while 0.1004 before rounding would have
            // given about 1.992.
            EXPECT_NEAR(record["roll_vs_plain"].get<double>(),
                        number("/roll_baseline/roll_median_ms") / number("/roll_baseline/plain_median_ms"), 1e-2);
        }
        else
        {
            // A record without a baseline must say why, so that a reader can tell a comparison
            // that does not apply from one that got lost.
            EXPECT_FALSE(baseline["why"].get<std::string>().empty());
        }

        EXPECT_GT(number("/process_cpu_ms_per_frame"), 0);
        EXPECT_GT(number("/peak_rss_kb"), 0);
        EXPECT_GT(number("/engine_stats/triangles"), 0);
        EXPECT_GT(number("/engine_stats/batches"), 0);

        // The last frame as a PNG of the window's size (the stage's ogre.cfg: 1280 x 720), the
        // engine's log beside it, and the summary for a person on standard output.
        const std::optional<RgbImage> last = readPng(stage.path() + "/last.png");
        ASSERT_TRUE(last) << "no readable last.png";
        EXPECT_EQ(last->width, 1280);
        EXPECT_EQ(last->height, 720);
        // Shows that the engine itself started in this stage and logged there; the stage is this
        // run's own.
        EXPECT_NE(stage.readFile("Ogre.log").find("OGRE Initialising"), std::string::npos);
        // The label must be the first line by itself, newline included, so a longer first line
        // that merely begins with the label fails.
        EXPECT_EQ(run.out.rfind(record["label"].get<std::string>() + "\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("ms from process start to the first frame"), std::string::npos) << run.out;
    }

    // Tunings appear with dynamic variants alone, since a static one refuses the option before the
    // engine starts. A new variant or tuning has to be listed here to be covered.
    INSTANTIATE_TEST_SUITE_P(Variants, RecordTest,
                             ::testing::Values(RecordCase{"v1_dynamic", "", 1, true, true},
                                               RecordCase{"v1_static", "", 1, false, false},
                                               RecordCase{"v2_dynamic", "", 2, true, true},
                                               RecordCase{"v2_static", "", 2, false, false},
                                               RecordCase{"v1_dynamic", "a", 1, true, true},
                                               RecordCase{"v1_dynamic", "b", 1, true, true},
                                               RecordCase{"v1_dynamic", "c", 1, true, false},
                                               RecordCase{"v2_dynamic", "b", 2, true, true}),
                             caseName);

    // The bare-engine program's record: the same scene, frames timed the same way, from the exec.
    class BareEngineRecordTest : public ::testing::TestWithParam<const char*>
    {
    };

    // Goes through the launcher, unlike RecordTest, so here the start-up clock must begin at the
    // exec reading and not at the fork.
    TEST_P(BareEngineRecordTest, WritesTheFiguresOfItsOwnSceneTimedFromTheLaunchersExec)
    {
        const std::string scene = GetParam();
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        // The launcher takes the program to run as its first argument and passes on the rest. Its
        // exit code is checked as that of the benchmark, so a failure of either one shows here.
        const Finished run = runProgram(
            benchDir + "/kestrin_timed_exec",
            {benchDir + "/kestrin_plain_field", "--scene", scene, "--warmup", std::to_string(warmupFrames),
             "--frames", std::to_string(measuredFrames), "--json", "record.json", "--screenshot", "last.png"},
            stage.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(matchesItsSchema(stage.path() + "/record.json"));
        const Json record = Json::parse(stage.readFile("record.json"));

        // The variant carries the scene, for example "bare_dynamic", so records of the three
        // scenes can be told apart.
        EXPECT_EQ(record["variant"], "bare_" + scene);
        EXPECT_EQ(record["label"].get<std::string>().rfind("bare engine: same scene, no overlay, no input (", 0), 0u)
            << record["label"];
        EXPECT_EQ(run.out.rfind(record["label"].get<std::string>() + ": ", 0), 0u) << run.out;
        EXPECT_EQ(record["cpus"], usableCpus());
        EXPECT_EQ(record["frames"]["warmup"], warmupFrames);
        EXPECT_EQ(record["frames"]["measured"], measuredFrames);
        std::vector<double> trace = record["frame_trace_ms"];
        ASSERT_EQ(trace.size(), size_t(measuredFrames));
        std::sort(trace.begin(), trace.end());
        EXPECT_NEAR(record["frame_ms"]["median"].get<double>(), trace[measuredFrames / 2], 1e-3);
        EXPECT_GT(record["peak_rss_kb"].get<double>(), 0);

        const Json& startup = record["startup_ms"];
        // The full text is compared, because the record has to name the launcher as the source of
        // the reading; a start taken from the fork would begin with another word.
        EXPECT_EQ(startup["clock_starts_at"], "exec, read by kestrin_timed_exec");
        double parts = 0;
        // The bare engine has no overlay and no tunings, so its parts differ from RecordTest's:
        // "resources" stands in place of "resources_and_overlay", and tuning_setup is absent.
        for (const char* part : {"process_start", "root_and_plugins", "window", "resources", "field", "first_frame"})
        {
            EXPECT_GE(startup[part].get<double>(), 0) << part;
            parts += startup[part].get<double>();
        }
        EXPECT_NEAR(startup["exec_to_first_frame"].get<double>(), parts, 1e-3);

        // The deliverables' roll only where its scene rolls.
        const Json& roll = record["frame_stages_ms"]["roll"];
        // Both directions again: "static" and "still" must not report a number, not even 0,
        // because no roll was timed there.
        EXPECT_EQ(roll.is_number(), scene == "dynamic") << roll;
        if (roll.is_number())
        {
            EXPECT_GT(roll.get<double>(), 0);
        }

        const std::optional<RgbImage> last = readPng(stage.path() + "/last.png");
        ASSERT_TRUE(last) << "no readable last.png";
        EXPECT_EQ(last->width, 1280);
        EXPECT_EQ(last->height, 720);
        // The bare engine logs under a name of its own, which is why other tests look for
        // PlainField.log as well as Ogre.log.
        EXPECT_NE(stage.readFile("PlainField.log").find("OGRE Initialising"), std::string::npos);
    }

    INSTANTIATE_TEST_SUITE_P(Scenes, BareEngineRecordTest, ::testing::Values("dynamic", "static", "still"));

    // Every program's record carries the run's common figures, each meaning the same in all three:
    // the frames, the start-up split that adds up to its whole, the CPU time of the process and of
    // the thread that draws (never more than the process's), peak memory and the CPUs.
    class CommonFiguresTest : public ::testing::TestWithParam<const char*>
    {
    };

    // Reads just the figures that the three programs share, so that their records can be set side
    // by side. Each program runs directly and with its default scene.
    TEST_P(CommonFiguresTest, EveryProgramsRecordCarriesTheRunsCommonFigures)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const Finished run = runProgram(benchDir + "/" + GetParam(),
                                        {"--warmup", std::to_string(warmupFrames), "--frames",
                                         std::to_string(measuredFrames), "--json", "record.json"},
                                        stage.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(matchesItsSchema(stage.path() + "/record.json"));
        const Json record = Json::parse(stage.readFile("record.json"));

        EXPECT_EQ(record["frames"]["warmup"], warmupFrames);
        EXPECT_EQ(record["frames"]["measured"], measuredFrames);
        EXPECT_EQ(record["frame_trace_ms"].size(), size_t(measuredFrames));
        for (const char* figure : {"mean", "median", "p95", "max"})
            EXPECT_TRUE(record["frame_ms"][figure].is_number()) << figure;
        // Asks for the key alone, whatever its value: the 1% low may be null in a run of so few
        // frames, but it must not be left out.
        EXPECT_TRUE(record.contains("low_1pct_fps"));

        const Json& startup = record["startup_ms"];
        EXPECT_TRUE(startup["clock_starts_at"].is_string());
        double parts = 0;
        // The programs split their start-up into different parts, so the sum takes whatever
        // numbers the object holds. The total is left out by name, and clock_starts_at drops out
        // because it is text. A new number under startup_ms that is no part of the total would
        // break this sum.
        for (const auto& [part, ms] : startup.items())
            if (part != "exec_to_first_frame" && ms.is_number())
            {
                EXPECT_GE(ms.get<double>(), 0) << part;
                parts += ms.get<double>();
            }
        // The parts that each of the three programs must have, whatever else it splits off.
        for (const char* part : {"process_start", "window", "field", "first_frame"})
            EXPECT_TRUE(startup[part].is_number()) << part;
        // The slack grows with the number of entries, because each rounded part may add its own
        // error: with 8 entries the sum may be 0.008 off.
        EXPECT_NEAR(startup["exec_to_first_frame"].get<double>(), parts, 1e-3 * double(startup.size()));

        const double processCpu = record["process_cpu_ms_per_frame"].get<double>();
        const double mainThreadCpu = record["main_thread_cpu_ms_per_frame"].get<double>();
        EXPECT_GT(mainThreadCpu, 0);
        // The time of one thread is contained in that of its process. The slack allows for the two
        // figures having been rounded and read separately.
        EXPECT_LE(mainThreadCpu, processCpu + 1e-3);
        EXPECT_GT(record["peak_rss_kb"].get<double>(), 0);
        EXPECT_EQ(record["cpus"], usableCpus());
        EXPECT_TRUE(record["pinned_to"].is_string());
        // The affinity may narrow the CPUs a process can use but cannot add to those online, so
        // this is a lower bound, and equality holds when nothing is pinned.
        EXPECT_GE(record["online_cpus"].get<int>(), usableCpus());
    }

    INSTANTIATE_TEST_SUITE_P(Programs, CommonFiguresTest,
                             ::testing::Values("kestrin_bench_v1_dynamic", "kestrin_plain_field", "kestrin_raw_gl"),
                             [](const ::testing::TestParamInfo<const char*>& info) {
                                 // Drops the prefix the programs have in common, leaving names
                                 // such as "plain_field" and "raw_gl". Each listed program must
                                 // therefore begin with "kestrin_".
                                 return std::string(info.param).substr(std::string("kestrin_").size());
                             });

    // raw-gl and the bare engine read one definition of the scene: a number of the light, the
    // background, the camera or the field that one of them held for itself would draw pixels of
    // its own. Drawn through other shaders, a pixel at an edge may round one or two levels apart.
    class OneSceneTest : public ::testing::TestWithParam<const char*>
    {
    };

    // Draws one still frame with each program from the same view and compares the two screenshots
    // pixel by pixel. The scene must not move, or a difference in timing would look like a
    // difference in the scene.
    TEST_P(OneSceneTest, RawGlDrawsTheBareEnginesPictureOfTheStillField)
    {
        const std::vector<std::string> common{"--view", GetParam(), "--warmup", "1", "--frames", "1",
                                              "--screenshot", "last.png"};
        // Separate stages, because both programs write last.png and the second run would otherwise
        // replace the picture of the first.
        const StagedDirectory engine(KESTRIN_STAGE_DIR, false), gl(KESTRIN_STAGE_DIR, false);
        // The two programs spell the still field differently, so these options stand apart; what
        // follows is the same for both.
        std::vector<std::string> bare{"--scene", "static"}, raw{"--static"};
        bare.insert(bare.end(), common.begin(), common.end());
        raw.insert(raw.end(), common.begin(), common.end());
        const Finished bareRun = runProgram(benchDir + "/kestrin_plain_field", bare, engine.path());
        ASSERT_EQ(bareRun.exitCode, 0) << bareRun.err;
        const Finished rawRun = runProgram(benchDir + "/kestrin_raw_gl", raw, gl.path());
        ASSERT_EQ(rawRun.exitCode, 0) << rawRun.err;

        const std::optional<RgbImage> expected = readPng(engine.path() + "/last.png");
        const std::optional<RgbImage> drawn = readPng(gl.path() + "/last.png");
        ASSERT_TRUE(expected && drawn);
        // The loops index both images by the size of one of them, so unequal sizes must stop the
        // test here. The pair also prints both sizes on failure.
        ASSERT_EQ(std::make_pair(drawn->width, drawn->height), std::make_pair(expected->width, expected->height));
        long apart = 0;
        for (int y = 0; y < drawn->height; ++y)
            for (int x = 0; x < drawn->width; ++x)
            {
                const Rgb a = drawn->at(x, y), b = expected->at(x, y);
                // A pixel counts as apart when its largest channel difference is above 2; the
                // comparison adds 1 or 0. Against grey 61, a pixel of (63, 60, 61) passes and one
                // of (64, 61, 61) counts.
                apart += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 2;
            }
        // At 1280 x 720 there are 921600 pixels, so fewer than 4608 may differ. That leaves room
        // for cube edges but not for a shifted camera or another background, which would touch far
        // more.
        EXPECT_LT(double(apart) / (double(drawn->width) * drawn->height), 0.005) << apart << " pixels apart";
    }

    INSTANTIATE_TEST_SUITE_P(Views, OneSceneTest, ::testing::Values("fixed", "whole"));

    // CPUs and "pinned to" are the process's own affinity, whatever pinned it.
    TEST(AffinityTest, ARunUnderTasksetReportsTheCpusItWasGiven)
    {
        // Only CPUs the test itself may use are handed on, so the pins stay valid when the test
        // runs in a restricted set.
        const std::vector<int> allowed = allowedCpus();
        // A list of one, and one with a gap where the test may use a third CPU.
        std::vector<std::pair<std::string, int>> pins{{std::to_string(allowed[0]), 1}};
        // Skipping the middle CPU makes the list one that cannot be written as a range: with CPUs
        // 0 to 3 allowed the pin is "0,2" and the expected count 2. With fewer than three CPUs the
        // single pin is all that is tested.
        if (allowed.size() >= 3)
            pins.emplace_back(std::to_string(allowed[0]) + "," + std::to_string(allowed[2]), 2);
        for (const auto& [list, count] : pins)
        {
            SCOPED_TRACE(list);
            for (const std::string& program : {benchDir + "/kestrin_bench_v1_static", benchDir + "/kestrin_plain_field"})
            {
                SCOPED_TRACE(program);
                const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
                // taskset sets the affinity and then executes the program in its own place, so the
                // exit code read here is the program's.
                const Finished run = runProgram(
                    "/usr/bin/taskset",
                    {"-c", list, program, "--warmup", "0", "--frames", "1", "--json", "record.json"},
                    stage.path());
                ASSERT_EQ(run.exitCode, 0) << run.err;
                const Json record = Json::parse(stage.readFile("record.json"));
                // Compared as text with what taskset was given, so the record has to use the same
                // comma-separated form.
                EXPECT_EQ(record["pinned_to"], list);
                EXPECT_EQ(record["cpus"], count);
                // The number online belongs to the machine, so the pin must not shrink it. It is
                // compared with what the test may use, which is more than the pin allows on a
                // machine with several CPUs.
                EXPECT_GE(record["online_cpus"].get<int>(), usableCpus());
            }
        }
    }

    // One command line that must be refused, and the words it must be refused with.
    struct BadCommandLine
    {
        // Becomes the test's name, so it must be unique in the table and made of letters and
        // digits.
        const char* name;
        const char* variant;
        std::vector<std::string> arguments;
        // What the message names; it always comes with the usage. "plain_field" is the bare-engine
        // program.
        std::string message;
    };

    // Prints the case as the command line it stands for, such as "v1_dynamic --frames -1", so that
    // a failure can be repeated by hand.
    void PrintTo(const BadCommandLine& c, std::ostream* out)
    {
        *out << c.variant;
        for (const std::string& argument : c.arguments)
            *out << ' ' << argument;
    }

    class BadCommandLineTest : public ::testing::TestWithParam<BadCommandLine>
    {
    };

    // Each case must end with code 2, name its mistake and leave no output behind. A refusal that
    // came after the start of the engine would show as a log file in the stage.
    TEST_P(BadCommandLineTest, IsRefusedWithUsageCodeAndAMessageBeforeTheEngineStarts)
    {
        const BadCommandLine& c = GetParam();
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const std::string program = c.variant;
        // The bare-engine program is not a benchmark variant and runBench would look for it under
        // the wrong name, so it is started by its own path.
        const Finished run = program == "plain_field"
                                 ? runProgram(benchDir + "/kestrin_plain_field", c.arguments, stage.path())
                                 : runBench(c.variant, c.arguments, stage.path());
        EXPECT_EQ(run.exitCode, 2) << run.err;
        // The message is a fragment to be found anywhere in standard error, which lets a case
        // leave out wording that depends on the machine, such as the largest window the driver
        // draws.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
        // Refused before the engine started: no log, no record, no screenshot.
        EXPECT_FALSE(stage.hasFile("Ogre.log"));
        EXPECT_FALSE(stage.hasFile("PlainField.log"));
        EXPECT_FALSE(stage.hasFile("record.json"));
        EXPECT_FALSE(stage.hasFile("last.png"));
    }

    // The values sit close to the limits they test: --frames starts at 1 so 0 is refused, --warmup
    // starts at 0 so -3 is needed, and a share of 1.01 is just over the whole. The long frame
    // count exceeds even an unsigned 64-bit integer, and "12abc" begins like a valid number.
    const BadCommandLine badCommandLines[] = {
        {"NegativeFrames", "v1_dynamic", {"--frames", "-1"},
         "--frames needs a whole number of at least 1, not '-1'"},
        {"ZeroFrames", "v1_dynamic", {"--frames", "0"},
         "--frames needs a whole number of at least 1, not '0'"},
        {"WordForFrames", "v1_static", {"--frames", "ten"},
         "--frames needs a whole number of at least 1, not 'ten'"},
        {"TrailingJunk", "v2_dynamic", {"--frames", "12abc"}, "not '12abc'"},
        {"HugeCount", "v1_dynamic", {"--frames", "99999999999999999999"}, "not '99999999999999999999'"},
        {"NegativeWarmup", "v2_static", {"--warmup", "-3"},
         "--warmup needs a whole number of at least 0, not '-3'"},
        {"MissingValue", "v1_dynamic", {"--frames", "3", "--warmup"}, "--warmup needs a value"},
        {"UnknownOption", "v1_dynamic", {"--fast"}, "unknown option '--fast'"},
        {"UnknownTuning", "v1_dynamic", {"--tuned", "d"}, "--tuned takes a, b or c, not 'd'"},
        {"TuningAStaticVariant", "v1_static", {"--tuned", "a"}, "--tuned needs a dynamic variant"},
        {"RecordInMissingFolder", "v1_dynamic", {"--json", "no-such-folder/record.json"},
         "--json: cannot write 'no-such-folder/record.json'"},
        {"RecordOntoAFolder", "v2_dynamic", {"--json", "media"}, "--json: 'media' is a link to a directory"},
        {"ScreenshotInMissingFolder", "v1_dynamic", {"--screenshot", "no-such-folder/last.png"},
         "--screenshot: cannot write 'no-such-folder/last.png'"},
        {"ScreenshotNotPng", "v1_dynamic", {"--screenshot", "last.jpg"}, "'last.jpg' does not end in .png"},
        {"UnknownFiltering", "v1_static", {"--filtering", "nearest"},
         "--filtering takes bilinear, trilinear or anisotropic, not 'nearest'"},
        {"UnknownPolygonMode", "v2_dynamic", {"--polygon", "lines"},
         "--polygon takes solid, wireframe or points, not 'lines'"},
        {"BareUnknownScene", "plain_field", {"--scene", "moving"},
         "--scene takes dynamic, static or still, not 'moving'"},
        {"BareWordForFrames", "plain_field", {"--frames", "ten"},
         "--frames needs a whole number of at least 1, not 'ten'"},
        {"BareTuning", "plain_field", {"--tuned", "a"}, "unknown option '--tuned'"},
        {"BareRecordInMissingFolder", "plain_field", {"--json", "no-such-folder/record.json"},
         "--json: cannot write 'no-such-folder/record.json'"},
        {"UnknownView", "v1_dynamic", {"--view", "above"}, "--view takes fixed, whole or partial, not 'above'"},
        {"ZeroShare", "v1_static", {"--view", "partial", "--share", "0"},
         "--share needs a share of the field above 0 and at most 1, not '0'"},
        {"ShareInWords", "v2_dynamic", {"--view", "partial", "--share", "half"},
         "--share needs a share of the field above 0 and at most 1, not 'half'"},
        {"ShareWithoutPartialView", "v1_dynamic", {"--view", "whole", "--share", "0.5"},
         "--share applies to --view partial only"},
        {"WindowWithoutHeight", "v1_dynamic", {"--window", "1280"},
         "--window needs a window size WIDTHxHEIGHT in pixels (for example 1280x720), not '1280'"},
        {"WindowOfNoWidth", "v2_static", {"--window", "0x720"}, "--window 0x720: this driver draws windows of 1 to "},
        {"WindowBeyondTheDriver", "v1_dynamic", {"--window", "99999x720"},
         "--window 99999x720: this driver draws windows of 1 to "},
        {"BareUnknownView", "plain_field", {"--view", "side"}, "--view takes fixed, whole or partial, not 'side'"},
        {"BareShareOverOne", "plain_field", {"--view", "partial", "--share", "1.01"},
         "--share needs a share of the field above 0 and at most 1, not '1.01'"},
        {"BareShareWithoutPartialView", "plain_field", {"--share", "0.5"}, "--share applies to --view partial only"},
        {"BareWindowMalformed", "plain_field", {"--window", "-640x480"}, "not '-640x480'"},
        {"BareWindowBeyondTheDriver", "plain_field", {"--window", "640x70000"},
         "--window 640x70000: this driver draws windows of 1 to "},
        {"BareSideZero", "plain_field", {"--side", "0"}, "--side needs a whole number of at least 1, not '0'"},
        {"BareStaticGeometryThatRolls", "plain_field", {"--technique", "static-geometry"},
         "--technique static-geometry needs --scene static or still"},
        {"BareStepOnStillCubes", "plain_field", {"--scene", "still", "--step", "0.5"}, "--step needs --scene dynamic"},
    };

    INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLineTest, ::testing::ValuesIn(badCommandLines),
                             [](const ::testing::TestParamInfo<BadCommandLine>& info) {
                                 return info.param.name;
                             });

    // The grey 0.241 background, as the window's last frame shows it.
    double backgroundShare(const RgbImage& image)
    {
        std::size_t background = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const Rgb p = image.at(x, y);
                // All three channels must lie within 4 of 61, that is from 57 to 65, which takes
                // in rounding by the driver but not a tinted pixel that matches in one channel
                // only.
                background += std::abs(p.r - 61) <= 4 && std::abs(p.g - 61) <= 4 && std::abs(p.b - 61) <= 4;
            }
        return double(background) / (double(image.width) * image.height);
    }

    // A run in a T/R state draws its frames in it, through the keys' own commands, and says which.
    TEST(BenchStateTest, RunsDrawInTheStateAskedForAndTheRecordNamesIt)
    {
        // Two stages, so that the record and picture of the first run are still there to compare
        // once the second has written its own under the same names.
        const StagedDirectory solid(KESTRIN_STAGE_DIR, false), wireframe(KESTRIN_STAGE_DIR, false);
        const std::vector<std::string> common{"--warmup", "1", "--frames", "2", "--json", "record.json",
                                              "--screenshot", "last.png"};
        const Finished plain = runBench("v1_static", common, solid.path());
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        std::vector<std::string> stated = common;
        // The state options are added to a copy of the common ones, so the two runs differ in
        // nothing but the filtering and the polygon mode.
        stated.insert(stated.end(), {"--filtering", "anisotropic", "--polygon", "wireframe"});
        const Finished run = runBench("v1_static", stated, wireframe.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const Json before = Json::parse(solid.readFile("record.json"));
        const Json after = Json::parse(wireframe.readFile("record.json"));
        // Without the options the record must still name a state, the default one. The extra
        // parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ(before["state"], (Json{{"filtering", "bilinear"}, {"polygon_mode", "solid"}}));
        EXPECT_EQ(after["state"], (Json{{"filtering", "anisotropic"}, {"polygon_mode", "wireframe"}}));
        EXPECT_EQ(after["label"], "v1_static (anisotropic, wireframe)");
        EXPECT_EQ(run.out.rfind("v1_static (anisotropic, wireframe)\n", 0), 0u) << run.out;

        // Edges alone leave more of the background showing than the faces do.
        const std::optional<RgbImage> faces = readPng(solid.path() + "/last.png");
        const std::optional<RgbImage> edges = readPng(wireframe.path() + "/last.png");
        ASSERT_TRUE(faces && edges);
        // A margin of a tenth of the picture, so small differences at cube edges cannot pass for
        // wireframe: with 0.40 of background behind the faces, the edges must leave more than
        // 0.50.
        EXPECT_GT(backgroundShare(*edges), backgroundShare(*faces) + 0.1);
    }

    // Without saved settings the engine would wait for a person at its configuration dialog.
    TEST(BenchFailureTest, MissingSavedConfigurationEndsWithItsNameAndCodeOne)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        // The stage comes with saved settings, so they have to be taken away to reach this case.
        stage.removeFile("ogre.cfg");
        const Finished run = runBench("v1_dynamic", {"--frames", "2", "--json", "record.json"}, stage.path());
        // Code 1, not 2: the command line was valid, and it is the stage around the program that
        // is wrong.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("ogre.cfg"), std::string::npos) << run.err;
        EXPECT_FALSE(stage.hasFile("record.json"));
    }

    // The same named checks as the deliverables', before the engine reads the file itself.
    TEST(BenchFailureTest, UnknownSavedOptionEndsNamingFileAndOption)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        // The line is appended and so belongs to the last section of the file, which the expected
        // message names as the OpenGL render system's. A stage whose ogre.cfg ended in another
        // section would change that message.
        stage.writeFile("ogre.cfg", stage.readFile("ogre.cfg") + "Colour Depth=32\n");
        const Finished run = runBench("v2_dynamic", {"--frames", "2", "--json", "record.json"}, stage.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("ogre.cfg [OpenGL Rendering Subsystem] has an option 'Colour Depth'"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(stage.hasFile("record.json"));
    }

    // --- hostile files, disks and environments

    const std::chrono::seconds hangLimit(120);

    // A file system of its own at full/ in the working directory, filled to its last byte: every
    // write there fails as on a full disk, while making an empty file still works.
    class FullDisk
    {
    public:
        // Mounts and fills the disk. A failed mount does not throw: mounted stays false and reason
        // says why, and the caller must look at mounted before relying on the disk.
        explicit FullDisk(const std::string& at) : path(at)
        {
            fs::create_directory(path);
            // The small size lets the loop below fill it at once: 64 KiB takes at most 16 blocks
            // of 4096 bytes. Mounting needs root, which the test checks before it gets here.
            if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            {
                // Formed straight after the failed call, before another one can change errno.
                reason = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
                return;
            }
            mounted = true;
            std::ofstream filler(path + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            // The flush pushes each block out of the stream's buffer, so a failing write ends the
            // loop at once and is not put off until the stream closes. The filler closes when the
            // constructor returns, so it keeps nothing on the mount open.
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush())
            {
            }
        }

        ~FullDisk()
        {
            // Unmounts only what the constructor mounted. MNT_DETACH takes the mount out of the
            // tree even if a process still has a file open on it, such as a run that outlived its
            // time limit.
            if (mounted)
                umount2(path.c_str(), MNT_DETACH);
        }

        // A copy would unmount the same path a second time when it was destroyed.
        FullDisk(const FullDisk&) = delete;
        FullDisk& operator=(const FullDisk&) = delete;

        // The file names at the top of the disk. After a run the set must be just the filler,
        // which shows that no output, whole or partial, was left there.
        std::set<std::string> names() const
        {
            std::set<std::string> found;
            for (const fs::directory_entry& entry : fs::directory_iterator(path))
                found.insert(entry.path().filename().string());
            return found;
        }

        const std::string path;
        bool mounted = false;
        std::string reason;
    };

    // One hostile stage: how to set it up, which program to run in it, and how that run must end.
    // HostileInputTest runs the entries below.
    struct HostileCase
    {
        const char* name;
        // "bench_<variant>", "plain_field" or "raw_gl".
        const char* program;
        // Changes the stage before the run. It may be empty, and what it leaves is taken as the
        // starting state, so its own files do not count as changes.
        std::function<void(FaultSetup&)> prepare;
        std::vector<std::string> arguments;
        // 2 for a refused command line, 1 for a run that failed on what it found, 0 for one that
        // has to cope. With 2 the test also demands that no Ogre.log was made.
        int exitCode;
        // What standard error must hold.
        std::vector<std::string> message;
        // Entries of the working directory the run may make or change; nothing else may change.
        std::set<std::string> written = {};
        // Outputs under full/, a full file system of the test's own (root only).
        bool fullDisk = false;
        // Further checks of a single case, called last with the same setup and the program's
        // standard error. Empty when the common checks say enough.
        std::function<void(const FaultSetup&, const std::string& err)> check = {};
    };

    void PrintTo(const HostileCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    // The name must be free, since mkfifo refuses an existing one. A failed assertion returns from
    // this helper alone, so the test asks HasFatalFailure after the set-up before it goes on.
    void makePipe(const FaultSetup& setup, const std::string& name)
    {
        ASSERT_EQ(mkfifo(setup.path(name).c_str(), 0644), 0) << name;
    }

    // A staged file of the working directory, such as ogre.cfg, replaced by a pipe.
    void replaceByPipe(const FaultSetup& setup, const std::string& name)
    {
        // Removed first, because a pipe cannot be made over an existing file.
        setup.directory.removeFile(name);
        makePipe(setup, name);
    }

    // A relative target is resolved from the folder of the link, so "kept.json" means the file
    // beside it. The target need not exist, which is how the links to nothing are made.
    void makeLink(const FaultSetup& setup, const std::string& name, const std::string& target)
    {
        fs::create_symlink(target, setup.path(name));
    }

    // One staged media file of the case's own copy of the media, rewritten.
    void editMedia(const FaultSetup& setup, const std::string& name,
                   const std::function<std::string(std::string)>& edit)
    {
        // Comes before the write: the stage's media is a link to a directory, and without a copy
        // of its own the case would change the files that other tests use.
        setup.ownMedia();
        setup.directory.writeFile("media/" + name, edit(setup.directory.readFile("media/" + name)));
    }

    // The DDS header's height and width (bytes 12 and 16 of the file), both set to side.
    std::string withTextureSides(std::string dds, std::uint32_t side)
    {
        // Each copy overwrites four bytes in the machine's own order, so the file must be at least
        // 20 bytes long. The rest of the texture stays as it was, and only the claimed size is
        // wrong.
        for (const std::size_t at : {12, 16})
            std::memcpy(&dds[at], &side, sizeof side);
        return dds;
    }

    // A media file of 4 GiB, a sparse file that takes no room on the disk, under an address-space
    // limit of 3,000,000 KiB below its size: one read whole before its header is checked ends the
    // program in std::bad_alloc.
    void fourGigabytesUnderAddressLimit(FaultSetup& setup, const std::string& name)
    {
        // 4ull << 30 is 4294967296; in plain int the shift would overflow. Growing a file this way
        // adds zeros after what it holds. The media must already be the case's own copy, which
        // both callers see to first.
        fs::resize_file(setup.path("media/" + name), 4ull << 30);
        // The limit is 3072000000 bytes, so a buffer for the whole file cannot be had, while the
        // program still has room to start and draw.
        setup.limitAddressSpace(3000000ull * 1024);
    }

    // The staged file, then as many zeros as make it 4 GiB.
    void grownToFourGigabytes(FaultSetup& setup, const std::string& name)
    {
        // Must come before the resize, which would otherwise follow the link and grow the shared
        // file.
        setup.ownMedia();
        fourGigabytesUnderAddressLimit(setup, name);
    }

    // Zeros alone, a file that is no texture or mesh at all.
    void zerosOfFourGigabytes(FaultSetup& setup, const std::string& name)
    {
        setup.ownMedia();
        // Emptying the file first means that the growth starts at 0 and no header survives; that
        // is the difference from grownToFourGigabytes.
        setup.directory.writeFile("media/" + name, "");
        fourGigabytesUnderAddressLimit(setup, name);
    }

    // For a run with two outputs of which one fails: the other must not stay behind as if the run
    // had succeeded. The second parameter is there to fit the check member and is not needed.
    void expectNoOutput(const FaultSetup& setup, const std::string&)
    {
        for (const char* output : {"record.json", "last.png"})
        {
            EXPECT_FALSE(setup.directory.hasFile(output)) << output;
        }
    }

    // Two measured frames and no warm-up: enough to get past start-up and to the writing of the
    // outputs, where many of the cases take effect. It stands before the table because the entries
    // copy it when they are built.
    const std::vector<std::string> shortRun{"--warmup", "0", "--frames", "2"};

    // Returns shortRun with the output options added, leaving the shared vector as it is for the
    // next case.
    std::vector<std::string> shortRunWith(const std::vector<std::string>& outputs)
    {
        std::vector<std::string> arguments = shortRun;
        arguments.insert(arguments.end(), outputs.begin(), outputs.end());
        return arguments;
    }

    // Shared by the benchmark and raw-gl cases, so both must refuse the pipe in the same words.
    // Like shortRun it has to be defined before the table that uses it.
    const std::string fifoJson = "--json: 'record.json' is a FIFO, not a regular file";

    // Entries follow the order of the HostileCase members, and those that stop early get no
    // written files, no full disk and no extra check. A case whose run succeeds with an output
    // must list that output as written, or the comparison of the stage fails.
    const HostileCase hostileCases[] = {
        // A pipe would block the program on its open, before the engine starts or after the last
        // frame.
        {"JsonIsAFifo", "bench_v1_dynamic", [](FaultSetup& s) { makePipe(s, "record.json"); },
         shortRunWith({"--json", "record.json"}), 2, {fifoJson, "usage: "}},
        {"BareScreenshotIsAFifo", "plain_field", [](FaultSetup& s) { makePipe(s, "last.png"); },
         shortRunWith({"--screenshot", "last.png"}), 2,
         {"--screenshot: 'last.png' is a FIFO, not a regular file"}},
        {"RawGlJsonIsAFifo", "raw_gl", [](FaultSetup& s) { makePipe(s, "record.json"); },
         shortRunWith({"--json", "record.json"}), 2, {fifoJson}},
        // The log and configuration files: each program would wait on a pipe before its window.
        {"LogIsAFifo", "bench_v2_dynamic", [](FaultSetup& s) { makePipe(s, "Ogre.log"); }, shortRun, 1,
         {"Ogre.log is not a regular file (a FIFO); the engine writes its log there"}},
        {"BareLogIsAFifo", "plain_field", [](FaultSetup& s) { makePipe(s, "PlainField.log"); }, shortRun, 1,
         {"PlainField.log is not a regular file (a FIFO); the engine writes its log there"}},
        {"BareSavedConfigurationIsAFifo", "plain_field", [](FaultSetup& s) { replaceByPipe(s, "ogre.cfg"); },
         shortRun, 1, {"ogre.cfg is not a regular file (a FIFO); the engine expects a configuration file there"}},
        {"BarePluginsIsAFifo", "plain_field", [](FaultSetup& s) { replaceByPipe(s, "plugins.cfg"); }, shortRun,
         1, {"plugins.cfg is not a regular file (a FIFO)"}},
        {"BareResourcesIsAFolder", "plain_field",
         [](FaultSetup& s) {
             s.directory.removeFile("resources.cfg");
             // The staged file has to go first: create_directory does not turn an existing file
             // into a folder.
             fs::create_directory(s.path("resources.cfg"));
         },
         shortRun, 1, {"resources.cfg is a directory; the engine expects a configuration file there"}},
        {"BareMaterialIsAFifo", "plain_field",
         [](FaultSetup& s) {
             // The media becomes the case's own before the pipe is added, so the shared material
             // folder never holds it.
             s.ownMedia();
             makePipe(s, "media/materials/Extra.material");
         },
         shortRun, 1, {"media/materials/Extra.material is not a regular file (a FIFO); the engine reads the files of"}},
        {"RawGlSavedConfigurationIsAFifo", "raw_gl", [](FaultSetup& s) { replaceByPipe(s, "ogre.cfg"); },
         shortRun, 1, {"ogre.cfg is not a regular file (a FIFO); raw-gl reads the window size from it"}},
        // The rate after the size is the engine's to read or ignore; a regular-expression matcher
        // that recursed over it would overflow the stack.
        {"RawGlSavedVideoModeOfAMegabyte", "raw_gl",
         [](FaultSetup& s) {
             const std::string mode = "Video Mode=1280 x 720";
             std::string saved = s.directory.readFile("ogre.cfg");
             // Without this check a changed ogre.cfg would make find return npos, and the
             // insertion below would use a position that means nothing.
             ASSERT_NE(saved.find(mode), std::string::npos) << saved;
             // Puts " @ " and 1048576 nines straight after the height, so the size itself stays
             // readable and the run must still end with 0.
             saved.insert(saved.find(mode) + mode.size(), " @ " + std::string(1 << 20, '9') + "-bit colour");
             s.directory.writeFile("ogre.cfg", saved);
         },
         shortRun, 0, {}},
        // The render system stops reading at the height, and so does raw-gl: a depth glued to it
        // leaves the size it names.
        {"RawGlSavedVideoModeWithColourDepthGlued", "raw_gl",
         [](FaultSetup& s) {
             const std::string mode = "Video Mode=1280 x 720";
             std::string saved = s.directory.readFile("ogre.cfg");
             ASSERT_NE(saved.find(mode), std::string::npos) << saved;
             // Replaces just the matched text, so anything after it on the line now follows "@32".
             // A size other than the usual 1280 x 720 shows that the value was read and not
             // replaced by a default.
             s.directory.writeFile("ogre.cfg", saved.replace(saved.find(mode), mode.size(), "Video Mode=640 x 360@32"));
         },
         shortRunWith({"--screenshot", "last.png"}), 0, {}, {"last.png"}, false,
         [](const FaultSetup& s, const std::string&) {
             // The picture has the size of the window, so it tells which size was taken from the
             // file.
             const std::optional<RgbImage> last = readPng(s.path("last.png"));
             ASSERT_TRUE(last);
             EXPECT_EQ(std::make_pair(last->width, last->height), std::make_pair(640, 360));
         }},
        // An empty name would read as no output asked for, and the run would write none.
        {"EmptyJson", "bench_v1_static", {}, shortRunWith({"--json", ""}), 2,
         {"--json needs a file name, not ''", "usage: "}},
        {"BareEmptyScreenshot", "plain_field", {}, shortRunWith({"--screenshot", ""}), 2,
         {"--screenshot needs a file name, not ''"}},
        {"RawGlEmptyJson", "raw_gl", {}, shortRunWith({"--json", ""}), 2, {"--json needs a file name, not ''"}},
        // Writing through a link to nothing would leave a file where it leads.
        {"JsonIsALinkToNothing", "bench_v2_static",
         [](FaultSetup& s) { makeLink(s, "record.json", "elsewhere.json"); },
         shortRunWith({"--json", "record.json"}), 2, {"--json: 'record.json' is a link to nothing"}, {},
         false, [](const FaultSetup& s, const std::string&) {
             // The refusal alone would not show this: the program must not have created the link's
             // target while trying whether it could write.
             EXPECT_FALSE(s.directory.hasFile("elsewhere.json"));
         }},
        {"RawGlScreenshotIsALinkToNothing", "raw_gl",
         [](FaultSetup& s) { makeLink(s, "last.png", "elsewhere.png"); },
         shortRunWith({"--screenshot", "last.png"}), 2, {"--screenshot: 'last.png' is a link to nothing"}},
        // A link to a file is written through: the link stays, the file it leads to takes the record.
        {"BareJsonThroughALink", "plain_field",
         [](FaultSetup& s) {
             // Gives the link an existing target with old text, which the run must replace
             // completely for the parse below to succeed.
             s.directory.writeFile("kept.json", "an earlier record");
             makeLink(s, "record.json", "kept.json");
         },
         shortRunWith({"--json", "record.json"}), 0, {}, {"kept.json"}, false,
         [](const FaultSetup& s, const std::string&) {
             // Replacing the name itself by a new file would also leave a good record, but the
             // link would be gone and kept.json would still be old.
             EXPECT_TRUE(fs::is_symlink(s.path("record.json")));
             EXPECT_EQ(Json::parse(s.directory.readFile("kept.json"))["program"], "kestrin_plain_field");
         }},
        // A run killed while writing its record left the hidden file it wrote; the next run's goes.
        {"RawGlAbandonedPartOfARecord", "raw_gl",
         [](FaultSetup& s) { s.directory.writeFile(".record.json.0.part", "{\"variant\": \"raw_gl_dyn"); },
         shortRunWith({"--json", "record.json"}), 0, {}, {"record.json", ".record.json.0.part"}, false,
         [](const FaultSetup& s, const std::string&) {
             // The case lists this name as written because its disappearance is a change of the
             // stage too; this line then demands that it did go.
             EXPECT_FALSE(s.directory.hasFile(".record.json.0.part"));
             EXPECT_EQ(Json::parse(s.directory.readFile("record.json"))["variant"], "raw_gl_dynamic");
         }},
        // Two outputs in one file would leave only the second.
        {"JsonAndScreenshotOneFile", "bench_v1_static", {},
         shortRunWith({"--json", "last.png", "--screenshot", "./last.png"}), 2,
         {"--json 'last.png' and --screenshot './last.png' name one file"}},
        {"RawGlJsonAndScreenshotOneFileThroughALink", "raw_gl",
         [](FaultSetup& s) {
             // The two names differ as text and meet only through the link, so comparing the
             // arguments letter by letter would not find it.
             s.directory.writeFile("last.png", "an earlier picture");
             makeLink(s, "record.png", "last.png");
         },
         shortRunWith({"--json", "record.png", "--screenshot", "last.png"}), 2, {"name one file"}},
        // A full disk: the message names the file, and nothing is left cut short or beside it.
        {"RecordOnAFullDisk", "bench_v1_dynamic", {}, shortRunWith({"--json", "full/record.json"}), 1,
         {"cannot write the record full/record.json: No space left on device"}, {}, true},
        {"ScreenshotOnAFullDisk", "bench_v2_dynamic", {},
         shortRunWith({"--json", "record.json", "--screenshot", "full/last.png"}), 1,
         {"cannot write the screenshot full/last.png: No space left on device"}, {}, true, expectNoOutput},
        {"BareRecordOnAFullDisk", "plain_field", {}, shortRunWith({"--json", "full/record.json"}), 1,
         {"cannot write the record full/record.json: No space left on device"}, {}, true},
        {"RawGlScreenshotOnAFullDisk", "raw_gl", {}, shortRunWith({"--screenshot", "full/last.png"}), 1,
         {"cannot write the screenshot full/last.png: No space left on device"}, {}, true},
        // An exec clock left in the environment from long ago would give a start-up of hours.
        {"StaleExecClock", "bench_v1_static", [](FaultSetup& s) { s.setEnv(execClockVariable, "1"); },
         shortRunWith({"--json", "record.json"}), 0,
         {"Warning: KESTRIN_EXEC_CLOCK_NS='1' is not a reading of the benchmark clock taken since this "
          "process started"},
         {"record.json"}, false,
         [](const FaultSetup& s, const std::string&) {
             const std::string source =
                 Json::parse(s.directory.readFile("record.json"))["startup_ms"]["clock_starts_at"];
             // The refused reading must not be used even in part: the start-up clock falls back to
             // the fork, as in a run without the launcher.
             EXPECT_EQ(source.rfind("fork", 0), 0u) << source;
             EXPECT_NE(source.find("KESTRIN_EXEC_CLOCK_NS refused"), std::string::npos) << source;
         }},
        // raw-gl's own readers of the cube's media.
        {"RawGlMeshChunkOfLengthZero", "raw_gl",
         [](FaultSetup& s) {
             // A reader that moves on by the length of a chunk would stay at the same byte with a
             // length of 0, so the run has to end with a message and not in an endless loop.
             editMedia(s, "meshes/Cube_d.mesh",
                       [](std::string mesh) { return MeshBytes::withFirstGeometryChunkLength(mesh, 0); });
         },
         shortRun, 1, {"media/meshes/Cube_d.mesh: chunk 0x5100 vertex declaration at byte", "has length 0"}},
        {"RawGlMeshIndexCountBeyondTheFile", "raw_gl",
         [](FaultSetup& s) {
             // 4294967295 indices of 2 bytes are 8589934590 bytes, a product that wraps round in
             // 32 bits. The count has to be held against the file before memory is asked for.
             editMedia(s, "meshes/Cube_d.mesh",
                       [](std::string mesh) { return MeshBytes::withIndexCount(mesh, 0xFFFFFFFFu); });
         },
         shortRun, 1, {"media/meshes/Cube_d.mesh: claims 4294967295 indices of 2 bytes, more than the"}},
        {"RawGlMeshIndexBeyondItsVertices", "raw_gl",
         [](FaultSetup& s) {
             // 65535 is the largest value of a 2-byte index, well formed as a number but beyond
             // the vertices of this mesh.
             editMedia(s, "meshes/Cube_d.mesh",
                       [](std::string mesh) { return MeshBytes::withFirstIndex(mesh, 0xFFFF); });
         },
         shortRun, 1, {"media/meshes/Cube_d.mesh: index 65535 names a vertex beyond its"}},
        {"RawGlMeshIsAFifo", "raw_gl",
         [](FaultSetup& s) {
             // Copy, remove, then make the pipe: without the copy the removal would take the
             // shared mesh, and without the removal the pipe could not be made.
             s.ownMedia();
             s.directory.removeFile("media/meshes/Cube_d.mesh");
             makePipe(s, "media/meshes/Cube_d.mesh");
         },
         shortRun, 1, {"media/meshes/Cube_d.mesh is not a regular file (a FIFO)"}},
        {"RawGlTextureOfFourBillionTexelsASide", "raw_gl",
         [](FaultSetup& s) {
             // The square of this side is 18446744065119617025, more than a signed 64-bit number
             // holds, so the sides must be refused before a size is computed from them.
             editMedia(s, "textures/KestrinCube.dds",
                       [](std::string dds) { return withTextureSides(dds, 0xFFFFFFFFu); });
         },
         shortRun, 1, {"media/textures/KestrinCube.dds: a texture of 4294967295 x 4294967295 texels"}},
        // The engine refuses a header that gives another size than its own, and so does raw-gl.
        {"RawGlTextureHeaderOfAnotherSize", "raw_gl",
         [](FaultSetup& s) {
             editMedia(s, "textures/KestrinCube.dds", [](std::string dds) {
                 const std::uint32_t size = 128;
                 // Bytes 4 to 7, after the format's four-letter mark, give the size of the header,
                 // which is 124 in a DDS file. 128 is the size with the mark counted in, a near
                 // miss that must still be refused.
                 std::memcpy(&dds[4], &size, sizeof size);
                 return dds;
             });
         },
         shortRun, 1, {"media/textures/KestrinCube.dds is not a DDS file"}},
        // What follows the levels the header describes is not read, as the engine reads it.
        {"RawGlTextureOfFourGigabytes", "raw_gl",
         [](FaultSetup& s) { grownToFourGigabytes(s, "textures/KestrinCube.dds"); }, shortRun, 0, {}},
        {"RawGlTextureOfFourGigabytesOfZeros", "raw_gl",
         [](FaultSetup& s) { zerosOfFourGigabytes(s, "textures/KestrinCube.dds"); }, shortRun, 1,
         {"media/textures/KestrinCube.dds is not a DDS file"}},
        {"RawGlMeshOfFourGigabytes", "raw_gl", [](FaultSetup& s) { grownToFourGigabytes(s, "meshes/Cube_d.mesh"); },
         shortRun, 1, {"media/meshes/Cube_d.mesh is 4294967296 bytes, more than the 64 MiB raw-gl reads"}},
        {"RawGlMeshOfFourGigabytesOfZeros", "raw_gl",
         [](FaultSetup& s) { zerosOfFourGigabytes(s, "meshes/Cube_d.mesh"); }, shortRun, 1,
         {"media/meshes/Cube_d.mesh is 4294967296 bytes, more than the 64 MiB raw-gl reads"}},
    };

    class HostileInputTest : public ::testing::TestWithParam<HostileCase>
    {
    };

    // Prepares the stage, records its entries, runs the program under a time limit and compares
    // the entries again. The common checks therefore catch stray or damaged files in each case
    // without the case naming them.
    TEST_P(HostileInputTest, EndsInTimeWithItsCodeAndAMessageNamingTheFileAndLeavesNothingCutShort)
    {
        const HostileCase& c = GetParam();
        StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        // Declared after the stage and so destroyed before it: the disk is unmounted while its
        // folder still exists. Changing the order would leave the mount in place while the stage
        // is taken down.
        std::optional<FullDisk> disk;
        if (c.fullDisk)
        {
            if (geteuid() != 0)
                GTEST_SKIP() << "needs root: the case mounts a small full tmpfs";
            // Built in place because a FullDisk cannot be copied. The folder name has to match the
            // full/ in the arguments of the cases.
            disk.emplace(stage.path() + "/full");
            if (!disk->mounted)
                GTEST_SKIP() << disk->reason;
        }
        FaultSetup setup(stage);
        // Calling an empty std::function would throw, and cases that differ only in their
        // arguments have none.
        if (c.prepare)
            c.prepare(setup);
        // Stops when an assertion in a set-up helper failed, since that returned from the helper
        // alone and the run would meet a stage that is not the one described.
        ASSERT_FALSE(HasFatalFailure());
        // Asked after the preparation, because it is the preparation that sets the limit; cases
        // without one run in a sanitized build too.
        if (KESTRIN_SANITIZED && setup.options.addressSpaceLimit)
            GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start and cannot run under an "
                            "address-space limit";
        // Taken after the preparation and the mount and before the start of the program, so the
        // differences found later are the doing of the run.
        const std::map<std::string, std::string> before = directoryEntries(stage.path());

        setup.options.arguments = c.arguments;
        ProgramRun run(benchDir + "/kestrin_" + c.program, stage.path(), setup.options);
        // Returns empty when the time is up, which turns a program blocked on a pipe into a
        // failure with a message and not a test that never ends.
        const std::optional<int> exitCode = run.waitForExitWithin(hangLimit);
        ASSERT_TRUE(exitCode) << "kestrin_" << c.program << " still runs after " << hangLimit.count()
                              << " s: it hangs\n"
                              << run.standardError();
        const std::string err = run.standardError();
        EXPECT_EQ(*exitCode, c.exitCode) << err;
        for (const std::string& text : c.message)
        {
            // Each text is searched for separately, so a message may hold more between them, such
            // as a byte position. Cases that end with 0 may list none.
            EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
        }

        // Nothing changed but what the case may write (and the bare engine's log, unless the case
        // put something there), and nothing new beside it.
        std::map<std::string, std::string> after = directoryEntries(stage.path());
        // The bare engine logs there in the normal course of a run. When the case put a pipe under
        // that name the entry is kept, so replacing the pipe counts as a change.
        if (!before.count("PlainField.log"))
            after.erase("PlainField.log");
        for (const auto& [name, entry] : before)
        {
            if (!c.written.count(name))
            {
                // An entry that disappeared is compared as "(gone)", so removal fails in the same
                // way as a change and is named in the output.
                EXPECT_EQ(after.count(name) ? after[name] : "(gone)", entry) << name << " changed";
            }
        }
        for (const auto& entry : after)
        {
            // Catches new names, such as a hidden partial file left beside an output that could
            // not be completed.
            EXPECT_TRUE(before.count(entry.first) || c.written.count(entry.first)) << entry.first << " left";
        }
        if (c.exitCode == 2)
        {
            EXPECT_FALSE(stage.hasFile("Ogre.log")) << "refused after the engine started";
        }
        if (disk)
        {
            // The comparison of the stage does not stand in for this look inside full/. An empty
            // file can still be made on a full disk, so a failed write could easily leave one.
            EXPECT_EQ(disk->names(), std::set<std::string>{"filler"});
        }
        if (c.check)
            c.check(setup, err);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(hostileCases),
                             [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

    // SDL's own handler would turn SIGTERM into a quit event that only the next frame reads.
    TEST(RawGlSignalTest, SigtermOnceItsWindowIsUpEndsItWithTheSignalsStatus)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        RunOptions options;
        // So many frames that the run cannot reach its end by itself while the test waits for the
        // window; only the signal should end it.
        options.arguments = {"--warmup", "0", "--frames", "1000000"};
        ProgramRun run(benchDir + "/kestrin_raw_gl", stage.path(), options);
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        // Tries every 20 ms until the window can be found by its title. The loop also ends when
        // the program has exited or the deadline has passed, so a failed start does not cost the
        // full wait.
        while (run.running() && std::chrono::steady_clock::now() < deadline &&
               !runTool("xdotool", {"search", "--name", "Kestrin raw GL field"}))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The streamed text is evaluated only when the assertion fails, so waitForExit is called
        // on a program that has already ended and cannot block here.
        ASSERT_TRUE(run.running()) << "ended before its window came up: exit code " << run.waitForExit() << "\n"
                                   << run.standardError();
        run.sendSignal(SIGTERM);
        const std::optional<int> exitCode = run.waitForExitWithin(hangLimit);
        ASSERT_TRUE(exitCode) << "still runs " << hangLimit.count() << " s after SIGTERM";
        // 128 + 15 = 143, the usual way to state an end by SIGTERM. A program that took the signal
        // as a request to quit and left normally would give another code.
        EXPECT_EQ(*exitCode, 128 + SIGTERM) << run.standardError();
    }

    // The launcher's reading counts once, and only if it was taken since this process began.
    TEST(StartClockTest, TakesOnlyAReadingFromSinceTheProcessBeganAndClearsIt)
    {
        using namespace std::chrono;
        // The form a reading has in the environment: whole nanoseconds since the clock's epoch, as
        // decimal text. Readings are compared as text below, so no precision is lost on the way.
        const auto text = [](BenchClock::time_point at) {
            return std::to_string(duration_cast<nanoseconds>(at.time_since_epoch()).count());
        };
        const BenchClock::time_point now = BenchClock::now();
        // The age is a fraction of milliseconds and is converted to the clock's own ticks before
        // it is subtracted: an age of 1500.5 ms puts the start that far before now.
        const BenchClock::time_point began =
            now - duration_cast<BenchClock::duration>(duration<double, std::milli>(ProcessFacts::ageMs()));
        // Readings on both sides of the two limits: the process's start is still accepted and a
        // second before it is not, now is accepted and an hour ahead is not. The last reading
        // begins with digits, so it must be judged as a whole.
        const struct
        {
            const char* name;
            std::string reading;
            bool taken;
        } cases[] = {
            {"just now", text(now), true},
            {"at the fork", text(began), true},
            {"a second before the fork", text(began - seconds(1)), false},
            {"an hour from now", text(now + hours(1)), false},
            {"early in the boot", "1", false},
            {"not a number", "12abc", false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            // The last argument replaces an existing value. It is set anew in each round because
            // processStart is expected to remove it.
            setenv(execClockVariable, c.reading.c_str(), 1);
            const ProcessStart start = processStart();
            // Checked for refused readings as well: one that stayed would be inherited by child
            // processes and could be taken for theirs.
            EXPECT_EQ(std::getenv(execClockVariable), nullptr) << "left in the environment";
            EXPECT_EQ(start.source.rfind(c.taken ? "exec" : "fork", 0), 0u) << start.source;
            if (c.taken)
            {
                // An accepted reading must come back unchanged to the nanosecond. For a refused
                // one the start is the process's own and has no exact value to compare with.
                EXPECT_EQ(text(start.at), c.reading);
            }
        }
    }
}
