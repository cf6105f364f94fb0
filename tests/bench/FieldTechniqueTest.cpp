// The benchmark's field options on the programs as built: every technique's picture, and those of
// the field on OpenGL alone, against basic hardware instancing's in every view after an odd and
// an even number of frames; the field and view a record says it ran and the cubes it drew; a
// technique the render system cannot draw; the field requests refused; and each program's usage
// on request.
#include "ProgramRun.h"
#include "RgbImage.h"
#include "SchemaCheck.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace
{
    struct Finished
    {
        int exitCode;
        std::string err;
        std::string out;
    };

    // program: "bench_<variant>", "plain_field" or "raw_gl".
    Finished runBench(const std::string& program, const std::vector<std::string>& arguments,
                      const StagedDirectory& stage, const RunOptions& base = {})
    {
        RunOptions options = base;
        options.arguments = arguments;
        ProgramRun run(std::string(KESTRIN_BENCH_DIR) + "/kestrin_" + program, stage.path(), options);
        const int exitCode = run.waitForExit();
        return {exitCode, run.standardError(), run.standardOutput()};
    }

    // A small field, a few frames, each rolling the cubes by the same fixed time: the picture
    // depends on neither the machine's speed nor the technique. The deliverable's camera sees a
    // few cubes in its own window; the other views look at every cube, or at a share of them,
    // through a small window. No warm-up: the first frame and the measured ones are all drawn.
    std::vector<std::string> pictureRun(int framesDrawn)
    {
        return {"--warmup", "0", "--frames", std::to_string(framesDrawn - 1)};
    }
    const std::string pictureStep = "0.3";

    std::vector<std::string> viewArguments(const std::string& view)
    {
        if (view == "fixed")
            return {"--side", "20"};
        return {"--side", "50", "--window", "640x720", "--view", view};
    }

    // The statistics panel (its top edge 192 pixels above the window's bottom) shows frame rates
    // and triangle counts that differ from run to run; everything above it is the field.
    const int panelHeight = 192;

    // technique: an engine technique, or raw-gl's floors "raw-gl" (instanced) and
    // "raw-gl-pretransformed".
    RgbImage fieldPicture(const std::string& variant, const std::string& technique, const std::string& view,
                          int framesDrawn, int perBatch = 0)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const bool still = variant.find("static") != std::string::npos;
        const bool rawGl = technique.rfind("raw-gl", 0) == 0;
        std::vector<std::string> arguments = pictureRun(framesDrawn);
        const std::vector<std::string> looking = viewArguments(view);
        arguments.insert(arguments.end(), looking.begin(), looking.end());
        arguments.insert(arguments.end(), {"--screenshot", "field.png"});
        if (!still)
            arguments.insert(arguments.end(), {"--step", pictureStep});
        // The field on OpenGL alone has a program of its own, for either mode.
        if (rawGl && still)
            arguments.push_back("--static");
        if (technique == "raw-gl-pretransformed")
            arguments.insert(arguments.end(), {"--floor", "pretransformed"});
        else if (!rawGl)
            arguments.insert(arguments.end(), {"--technique", technique});
        if (perBatch)
            arguments.insert(arguments.end(), {"--per-batch", std::to_string(perBatch)});
        const Finished run = runBench(rawGl ? "raw_gl" : "bench_" + variant, arguments, stage);
        EXPECT_EQ(run.exitCode, 0) << technique << ": " << run.err;
        const std::optional<RgbImage> picture = readPng(stage.path() + "/field.png");
        EXPECT_TRUE(picture) << technique << ": no readable screenshot";
        return picture.value_or(RgbImage{});
    }

    struct PictureCase
    {
        const char* variant;
        const char* technique;
        const char* view;
        // Frames drawn in all: a fault that shows on every other frame shows at an odd or an even
        // count.
        int framesDrawn;
        // The technique's instances per batch; 0 for the default.
        int perBatch = 0;
    };

    void PrintTo(const PictureCase& c, std::ostream* out)
    {
        *out << c.variant << ' ' << c.technique << ' ' << c.view << " view, " << c.framesDrawn << " frames";
        if (c.perBatch)
            *out << ", " << c.perBatch << " a batch";
    }

    class TechniquePictureTest : public ::testing::TestWithParam<PictureCase>
    {
    };

    // Measured here (llvmpipe): every technique's field and both GL floors are exact to the bit
    // in every view. The bound leaves room for a driver that rounds a texture-fetched matrix, a
    // uniform array or a pre-transformed vertex differently at a few cube edges: at most 0.1 % of
    // the field's pixels may differ by more than 2 levels.
    TEST_P(TechniquePictureTest, DrawsTheFieldAsBasicHardwareInstancingDoes)
    {
        const PictureCase& c = GetParam();
        const RgbImage basic = fieldPicture(c.variant, "HWInstancingBasic", c.view, c.framesDrawn);
        const RgbImage other = fieldPicture(c.variant, c.technique, c.view, c.framesDrawn, c.perBatch);
        ASSERT_EQ(other.width, basic.width);
        ASSERT_EQ(other.height, basic.height);
        ASSERT_GT(basic.height, panelHeight);

        const Rgb background = basic.at(basic.width - 1, 0);
        long cubePixels = 0;
        long differing = 0;
        const int fieldRows = basic.height - panelHeight;
        for (int y = 0; y < fieldRows; ++y)
        {
            for (int x = 0; x < basic.width; ++x)
            {
                const Rgb a = basic.at(x, y);
                const Rgb b = other.at(x, y);
                cubePixels += a.r != background.r || a.g != background.g || a.b != background.b;
                differing += std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
            }
        }
        const long pixels = long(basic.width) * fieldRows;
        // The pose shows cubes, or matching pictures would prove nothing: a low camera across
        // the field sees it as a narrow band.
        EXPECT_GT(cubePixels, std::string(c.view) == "partial" ? pixels / 100 : pixels / 10);
        EXPECT_LE(differing, pixels / 1000) << differing << " of " << pixels << " pixels differ";
    }

    std::vector<PictureCase> pictureCases()
    {
        std::vector<PictureCase> cases;
        for (int framesDrawn : {3, 4})
        {
            for (const char* view : {"fixed", "whole", "partial"})
            {
                for (const char* technique :
                     {"ShaderBased", "TextureVTF", "HWInstancingVTF", "entities", "raw-gl", "raw-gl-pretransformed"})
                    cases.push_back({"v1_dynamic", technique, view, framesDrawn});
                for (const char* technique : {"ShaderBased", "TextureVTF", "HWInstancingVTF", "entities",
                                              "static-geometry", "raw-gl", "raw-gl-pretransformed"})
                    cases.push_back({"v1_static", technique, view, framesDrawn});
            }
            cases.push_back({"v2_dynamic", "entities", "fixed", framesDrawn});
            // The matrix texture's refill, through the other interface.
            cases.push_back({"v2_dynamic", "TextureVTF", "whole", framesDrawn});
            // ShaderBased's matrix array is sized for its batch: at the most it draws right, and
            // at a size that leaves a short last batch.
            for (int perBatch : {255, 7})
                cases.push_back({"v1_dynamic", "ShaderBased", "whole", framesDrawn, perBatch});
        }
        return cases;
    }

    INSTANTIATE_TEST_SUITE_P(Techniques, TechniquePictureTest, ::testing::ValuesIn(pictureCases()),
                             [](const ::testing::TestParamInfo<PictureCase>& info) {
                                 std::string name = std::string(info.param.variant) + "_" + info.param.technique +
                                                    "_" + info.param.view + "_" +
                                                    std::to_string(info.param.framesDrawn) + "_frames" +
                                                    (info.param.perBatch ? "_" + std::to_string(info.param.perBatch) +
                                                                               "_a_batch"
                                                                         : "");
                                 for (char& ch : name)
                                     if (ch == '-')
                                         ch = '_';
                                 return name;
                             });

    struct FieldCase
    {
        const char* variant;
        std::vector<std::string> arguments;
        int side;
        const char* technique;
        double instancesPerBatch;
        long batches;
        bool cubesRoll;
    };

    void PrintTo(const FieldCase& c, std::ostream* out)
    {
        *out << c.variant << ' ' << c.technique << " side " << c.side;
    }

    class FieldRecordTest : public ::testing::TestWithParam<FieldCase>
    {
    };

    TEST_P(FieldRecordTest, RecordSaysWhatFieldRan)
    {
        const FieldCase& c = GetParam();
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        std::vector<std::string> arguments{"--warmup", "0", "--frames", "2", "--json", "record.json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished run = runBench(std::string("bench_") + c.variant, arguments, stage);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Json field = Json::parse(stage.readFile("record.json")).at("field");
        EXPECT_EQ(field["side"], c.side);
        EXPECT_EQ(field["cubes"], long(c.side) * c.side);
        EXPECT_EQ(field["technique"], c.technique);
        EXPECT_DOUBLE_EQ(field["instances_per_batch"].get<double>(), c.instancesPerBatch);
        EXPECT_EQ(field["batches"], c.batches);
        EXPECT_EQ(field["cubes_roll"], c.cubesRoll);
        EXPECT_FALSE(field["material"].get<std::string>().empty());
    }

    INSTANTIATE_TEST_SUITE_P(
        Fields, FieldRecordTest,
        ::testing::Values(
            // 900 cubes at 64 a batch: 14 full batches and one of 4.
            FieldCase{"v1_dynamic", {"--side", "30", "--technique", "ShaderBased", "--per-batch", "64"},
                      30, "ShaderBased", 64, 15, true},
            FieldCase{"v1_static", {"--side", "30", "--technique", "HWInstancingVTF", "--per-batch", "900"},
                      30, "HWInstancingVTF", 900, 1, false},
            FieldCase{"v2_dynamic", {"--side", "12", "--technique", "entities"}, 12, "entities", 1, 144, true},
            // The deliverable's own field, by its own code.
            FieldCase{"v1_dynamic", {}, 250, "HWInstancingBasic", 100, 625, true}));

    struct ViewRecordCase
    {
        const char* name;
        // "bench_<variant>", "plain_field" or "raw_gl".
        const char* program;
        std::vector<std::string> arguments;
        const char* view;
        Json share;
        long cubesInFrustum;
        // What the last frame's draws submitted: batches culled whole count whole.
        long cubesDrawn;
        int width;
        int height;
        // raw-gl's floor; the engine's programs have none.
        Json floor = nullptr;
    };

    void PrintTo(const ViewRecordCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    class ViewRecordTest : public ::testing::TestWithParam<ViewRecordCase>
    {
    };

    // The view's cubes are counted by the view's own planes, and each program's own statistics
    // say what it drew: twelve triangles a cube drawn, and the engine's overlay beside them.
    TEST_P(ViewRecordTest, RecordSaysWhatWasInViewAndThroughWhatWindow)
    {
        const ViewRecordCase& c = GetParam();
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        // The stage's saved window is 1280 x 720; raw-gl reads it as the engine does.
        stage.writeFile("ogre.cfg", std::regex_replace(stage.readFile("ogre.cfg"), std::regex("1280 x 720"),
                                                       "800 x 600"));
        std::vector<std::string> arguments{"--warmup", "0", "--frames", "2", "--json", "record.json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Finished run = runBench(c.program, arguments, stage);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(matchesItsSchema(stage.path() + "/record.json"));
        const Json record = Json::parse(stage.readFile("record.json"));
        const Json& view = record.at("view");
        EXPECT_EQ(view["name"], c.view);
        EXPECT_EQ(view["share"], c.share);
        EXPECT_EQ(view["cubes_in_frustum"], c.cubesInFrustum);
        EXPECT_EQ(view["cubes_drawn"], c.cubesDrawn);
        EXPECT_EQ(view["nothing_in_view"], false);
        const long triangles = view["triangles"].get<long>();
        // The benchmark program's overlay is drawn too, and is no cube.
        if (std::string(c.program).rfind("bench_", 0) == 0)
        {
            EXPECT_GT(triangles, 12 * c.cubesDrawn);
        }
        else
        {
            EXPECT_EQ(triangles, 12 * c.cubesDrawn);
        }
        EXPECT_GE(view["batches"].get<long>(), 1);
        EXPECT_EQ(record.at("window"), (Json{{"width", c.width}, {"height", c.height}}));
        if (std::string(c.program) == "raw_gl")
        {
            EXPECT_EQ(view["batches"], 1);
        }
        EXPECT_EQ(record.value("floor", Json()), c.floor);
    }

    INSTANTIATE_TEST_SUITE_P(
        Views, ViewRecordTest,
        ::testing::Values(
            ViewRecordCase{"BenchWhole", "bench_v1_dynamic", {"--side", "30", "--view", "whole"}, "whole", nullptr,
                           900, 900, 800, 600},
            ViewRecordCase{"BareWhole", "plain_field", {"--side", "30", "--view", "whole", "--window", "320x400"},
                           "whole", nullptr, 900, 900, 320, 400},
            // A share of 0.3 of 30 rows ends at a whole row: nine rows across the view.
            ViewRecordCase{"BarePartial", "plain_field",
                           {"--side", "30", "--scene", "still", "--technique", "entities", "--view", "partial",
                            "--share", "0.3"},
                           "partial", 0.3, 270, 270, 800, 600},
            // The deliverable's camera sees 12 cubes of the first rows; the batches that hold them
            // are drawn whole where they are culled whole. Static batches of 100 cubes: five
            // reach the frustum.
            ViewRecordCase{"BenchStaticBatchesFixed", "bench_v1_static", {"--side", "30"}, "fixed", nullptr, 12, 500,
                           800, 600},
            // ShaderBased draws its one batch that reaches the frustum whole.
            ViewRecordCase{"BareShaderBasedFixed", "plain_field", {"--side", "30", "--technique", "ShaderBased"},
                           "fixed", nullptr, 12, 100, 800, 600},
            // Static geometry holds the whole field in one region.
            ViewRecordCase{"BenchStaticGeometryFixed", "bench_v1_static", {"--side", "30", "--technique",
                           "static-geometry"}, "fixed", nullptr, 12, 900, 800, 600},
            ViewRecordCase{"RawGlSavedWindow", "raw_gl", {"--side", "30", "--view", "whole"}, "whole", nullptr, 900,
                           900, 800, 600, "instanced"},
            // raw-gl draws the cubes it culled in, one by one.
            ViewRecordCase{"RawGlStillFixed", "raw_gl", {"--side", "30", "--static"}, "fixed", nullptr, 12, 12, 800,
                           600, "instanced"},
            ViewRecordCase{"RawGlPretransformedPartial", "raw_gl",
                           {"--side", "30", "--view", "partial", "--share", "0.3", "--floor", "pretransformed",
                            "--window", "500x300"},
                           "partial", 0.3, 270, 270, 500, 300, "pretransformed"}),
        [](const ::testing::TestParamInfo<ViewRecordCase>& info) { return info.param.name; });

    // Under a GL that cannot compile the cubes' GLSL 1.50 programs, the technique is refused with
    // the engine's and the driver's reason and nothing is measured.
    TEST(TechniqueRefusalTest, TechniqueTheRenderSystemCannotDrawIsRefusedNotMeasured)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        RunOptions oldGl;
        oldGl.setEnvironment = {{"MESA_GL_VERSION_OVERRIDE", "3.0"}, {"MESA_GLSL_VERSION_OVERRIDE", "130"}};
        const Finished run = runBench("bench_v1_dynamic", {"--technique", "TextureVTF", "--side", "5", "--json",
                                                     "record.json"},
                                      stage, oldGl);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("--technique TextureVTF: this render system cannot draw it: material "
                               "Kestrin/TextureVTF/Cube"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(stage.hasFile("record.json"));
    }

    struct BadField
    {
        const char* name;
        // "bench_<variant>", "plain_field" or "raw_gl".
        const char* program;
        std::vector<std::string> arguments;
        std::string message;
        // Refused from the command line alone, before the engine starts.
        bool beforeEngine;
    };

    void PrintTo(const BadField& c, std::ostream* out)
    {
        *out << c.name;
    }

    class BadFieldTest : public ::testing::TestWithParam<BadField>
    {
    };

    TEST_P(BadFieldTest, IsRefusedWithUsageCodeAndAMessageNamingTheLimitOrCombination)
    {
        const BadField& c = GetParam();
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--frames", "2", "--json", "record.json"});
        const Finished run = runBench(c.program, arguments, stage);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
        // The bare engine writes a log of its own name.
        EXPECT_EQ(stage.hasFile(std::string(c.program) == "plain_field" ? "PlainField.log" : "Ogre.log"),
                  !c.beforeEngine);
        EXPECT_FALSE(stage.hasFile("record.json"));
    }

    const BadField badFields[] = {
        {"SideZero", "bench_v1_dynamic", {"--side", "0"}, "--side needs a whole number of at least 1, not '0'", true},
        {"SideOverAThousand", "bench_v1_static", {"--side", "1001"}, "--side takes at most 1000, not '1001'", true},
        {"SideInWords", "bench_v1_dynamic", {"--side", "ten"}, "not 'ten'", true},
        {"UnknownTechnique", "bench_v1_dynamic", {"--technique", "GeometryShader"},
         "--technique takes one of HWInstancingBasic, ShaderBased, TextureVTF, HWInstancingVTF, entities, "
         "static-geometry, not 'GeometryShader'",
         true},
        {"StaticGeometryThatRolls", "bench_v2_dynamic", {"--technique", "static-geometry"},
         "--technique static-geometry needs a static variant", true},
        {"BatchSizeForEntities", "bench_v1_dynamic", {"--technique", "entities", "--per-batch", "10"},
         "--per-batch applies to instancing techniques; entities has no instance batches", true},
        {"TunedOtherTechnique", "bench_v1_dynamic", {"--technique", "TextureVTF", "--tuned", "a"},
         "--tuned moves the deliverable's instanced cubes", true},
        {"StepOnStillCubes", "bench_v1_static", {"--step", "0.5"}, "--step needs a dynamic variant", true},
        {"StepNotANumber", "bench_v1_dynamic", {"--step", "fast"}, "--step needs seconds above 0", true},
        // The limit comes from the engine once the material is loaded.
        {"BatchOverShaderBasedLimit", "bench_v1_dynamic", {"--side", "5", "--technique", "ShaderBased", "--per-batch", "257"},
         "--per-batch 257 is over ShaderBased's limit of 256 instances per batch", false},
        {"BatchOverHardwareLimit", "bench_v1_static", {"--side", "5", "--per-batch", "70000"},
         "--per-batch 70000 is over HWInstancingBasic's limit of 65535 instances per batch", false},
        // The engine allows 256, but such a batch draws every cube at one cube's place.
        {"BatchAtShaderBasedIndexLimit", "bench_v1_dynamic",
         {"--side", "5", "--technique", "ShaderBased", "--per-batch", "256"},
         "--per-batch 256 is over the 255 instances per batch that ShaderBased draws right: the engine allows 256",
         false},
        {"BareBatchAtShaderBasedIndexLimit", "plain_field",
         {"--side", "5", "--technique", "ShaderBased", "--per-batch", "256"},
         "--per-batch 256 is over the 255 instances per batch that ShaderBased draws right", false},
        {"BareBatchOverShaderBasedLimit", "plain_field",
         {"--side", "5", "--technique", "ShaderBased", "--per-batch", "257"},
         "--per-batch 257 is over ShaderBased's limit of 256 instances per batch", false},
        // The field on OpenGL alone checks its own command line the same way.
        {"RawGlSideZero", "raw_gl", {"--side", "0"}, "--side needs a whole number of at least 1, not '0'", true},
        {"RawGlSideOverAThousand", "raw_gl", {"--side", "1001"}, "--side takes at most 1000, not '1001'", true},
        // The options every program takes are bounded and worded alike in each.
        {"RawGlStepOverAnHour", "raw_gl", {"--step", "3601"},
         "--step needs seconds above 0 and at most 3600, not '3601'", true},
        {"RawGlScreenshotNotPng", "raw_gl", {"--screenshot", "last.jpg"}, "'last.jpg' does not end in .png", true},
        {"RawGlUnknownOptionLast", "raw_gl", {"--fast"}, "unknown option '--fast'", true},
        {"RawGlStepOnStillCubes", "raw_gl", {"--static", "--step", "0.5"}, "--step needs rolling cubes", true},
        {"RawGlUnknownFloor", "raw_gl", {"--floor", "static"},
         "--floor takes instanced or pretransformed, not 'static'", true},
        {"RawGlUnknownView", "raw_gl", {"--view", "above"}, "--view takes fixed, whole or partial, not 'above'", true},
        {"RawGlShareOverOne", "raw_gl", {"--view", "partial", "--share", "1.5"},
         "--share needs a share of the field above 0 and at most 1, not '1.5'", true},
        {"RawGlShareWithoutPartial", "raw_gl", {"--share", "0.5"}, "--share applies to --view partial only", true},
        {"RawGlWindowMalformed", "raw_gl", {"--window", "640 x 480"},
         "--window needs a window size WIDTHxHEIGHT in pixels (for example 1280x720), not '640 x 480'", true},
        {"RawGlWindowBeyondTheDriver", "raw_gl", {"--window", "640x9999999"},
         "--window 640x9999999: this driver draws windows of 1 to ", true},
    };

    INSTANTIATE_TEST_SUITE_P(Cases, BadFieldTest, ::testing::ValuesIn(badFields),
                             [](const ::testing::TestParamInfo<BadField>& info) { return info.param.name; });

    class UsageRequestTest : public ::testing::TestWithParam<const char*>
    {
    };

    // Asked for, the usage is the answer: on standard output, code 0, nothing started or written.
    TEST_P(UsageRequestTest, HelpPrintsTheUsageAndExitsZero)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const Finished run = runBench(GetParam(), {"--help", "--json", "record.json"}, stage);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out.rfind("usage: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--window WxH"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(stage.hasFile("record.json"));
        EXPECT_FALSE(stage.hasFile("Ogre.log"));
        EXPECT_FALSE(stage.hasFile("PlainField.log"));
    }

    INSTANTIATE_TEST_SUITE_P(Programs, UsageRequestTest,
                             ::testing::Values("bench_v1_dynamic", "plain_field", "raw_gl"));

    // An option's lines of a usage text: its own, and those under it that carry on its text.
    std::string helpOf(const std::string& usage, const std::string& option)
    {
        const std::regex lines("\n  " + option + "( [^\n]*)?\n( {21}[^\n]*\n)*");
        std::smatch found;
        return std::regex_search(usage, found, lines) ? found.str(0) : "";
    }

    // The options the programs share explain themselves in the same words in each: one name, one
    // range, one default.
    TEST(UsageText, SharedOptionsReadTheSameInEveryProgram)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const std::string bench = runBench("bench_v1_dynamic", {"--help"}, stage).out;
        const std::string plain = runBench("plain_field", {"--help"}, stage).out;
        const std::string rawGl = runBench("raw_gl", {"--help"}, stage).out;
        for (const char* option :
             {"--side", "--view", "--share", "--window", "--warmup", "--frames", "--step", "--json", "--screenshot"})
        {
            const std::string help = helpOf(bench, option);
            EXPECT_NE(help, "") << option << " is not in the benchmark program's usage:\n" << bench;
            EXPECT_EQ(helpOf(plain, option), help) << option;
            EXPECT_EQ(helpOf(rawGl, option), help) << option;
        }
        EXPECT_NE(helpOf(bench, "--per-batch"), "");
        EXPECT_EQ(helpOf(plain, "--per-batch"), helpOf(bench, "--per-batch"));
    }
}
