// The benchmark's field options on the programs as built: every technique's picture, and that of
// the field on OpenGL alone, against basic hardware instancing's; the field a record says it ran;
// a technique the render system cannot draw; and the field requests refused.
#include "ProgramRun.h"
#include "RgbImage.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace
{
    struct Finished
    {
        int exitCode;
        std::string err;
    };

    // program: "bench_<variant>" or "raw_gl".
    Finished runBench(const std::string& program, const std::vector<std::string>& arguments,
                      const StagedDirectory& stage, const RunOptions& base = {})
    {
        RunOptions options = base;
        options.arguments = arguments;
        ProgramRun run(std::string(KESTRIN_BENCH_DIR) + "/kestrin_" + program, stage.path(), options);
        const int exitCode = run.waitForExit();
        return {exitCode, run.standardError()};
    }

    // A small field, a few frames, each rolling the cubes by the same fixed time: the picture
    // depends on neither the machine's speed nor the technique.
    const std::vector<std::string> pictureRun{"--side", "20", "--warmup", "0", "--frames", "3"};
    const std::string pictureStep = "0.3";

    // The statistics panel (its top edge 192 pixels above the window's bottom) shows frame rates
    // and triangle counts that differ from run to run; everything above it is the field.
    const int panelHeight = 192;

    RgbImage fieldPicture(const std::string& variant, const std::string& technique)
    {
        const StagedDirectory stage(KESTRIN_STAGE_DIR, false);
        const bool still = variant.find("static") != std::string::npos;
        std::vector<std::string> arguments = pictureRun;
        arguments.insert(arguments.end(), {"--screenshot", "field.png"});
        if (!still)
            arguments.insert(arguments.end(), {"--step", pictureStep});
        // The field on OpenGL alone has a program of its own, for either mode.
        if (technique == "raw-gl" && still)
            arguments.push_back("--static");
        else if (technique != "raw-gl")
            arguments.insert(arguments.end(), {"--technique", technique});
        const Finished run = runBench(technique == "raw-gl" ? "raw_gl" : "bench_" + variant, arguments, stage);
        EXPECT_EQ(run.exitCode, 0) << technique << ": " << run.err;
        const std::optional<RgbImage> picture = readPng(stage.path() + "/field.png");
        EXPECT_TRUE(picture) << technique << ": no readable screenshot";
        return picture.value_or(RgbImage{});
    }

    struct PictureCase
    {
        const char* variant;
        const char* technique;
    };

    void PrintTo(const PictureCase& c, std::ostream* out)
    {
        *out << c.variant << ' ' << c.technique;
    }

    class TechniquePictureTest : public ::testing::TestWithParam<PictureCase>
    {
    };

    // Measured here (llvmpipe): every technique's field is exact to the bit. The bound leaves room
    // for a driver that rounds a texture-fetched matrix or a uniform array differently at a few
    // cube edges: at most 0.1 % of the field's pixels may differ by more than 2 levels.
    TEST_P(TechniquePictureTest, DrawsTheFieldAsBasicHardwareInstancingDoes)
    {
        const PictureCase& c = GetParam();
        const RgbImage basic = fieldPicture(c.variant, "HWInstancingBasic");
        const RgbImage other = fieldPicture(c.variant, c.technique);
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
        // The pose shows cubes, or matching pictures would prove nothing.
        EXPECT_GT(cubePixels, pixels / 10);
        EXPECT_LE(differing, pixels / 1000) << differing << " of " << pixels << " pixels differ";
    }

    INSTANTIATE_TEST_SUITE_P(Techniques, TechniquePictureTest,
                             ::testing::Values(PictureCase{"v1_dynamic", "ShaderBased"},
                                               PictureCase{"v1_dynamic", "TextureVTF"},
                                               PictureCase{"v1_dynamic", "HWInstancingVTF"},
                                               PictureCase{"v1_dynamic", "entities"},
                                               PictureCase{"v1_dynamic", "raw-gl"},
                                               PictureCase{"v2_dynamic", "entities"},
                                               PictureCase{"v1_static", "ShaderBased"},
                                               PictureCase{"v1_static", "TextureVTF"},
                                               PictureCase{"v1_static", "HWInstancingVTF"},
                                               PictureCase{"v1_static", "entities"},
                                               PictureCase{"v1_static", "static-geometry"},
                                               PictureCase{"v1_static", "raw-gl"}),
                             [](const ::testing::TestParamInfo<PictureCase>& info) {
                                 std::string name = std::string(info.param.variant) + "_" + info.param.technique;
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
        // "bench_<variant>" or "raw_gl".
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
        EXPECT_EQ(stage.hasFile("Ogre.log"), !c.beforeEngine);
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
        // The field on OpenGL alone checks its own command line the same way.
        {"RawGlSideZero", "raw_gl", {"--side", "0"}, "--side needs a whole number from 1 to 1000, not '0'", true},
        {"RawGlStepOnStillCubes", "raw_gl", {"--static", "--step", "0.5"}, "--step needs rolling cubes", true},
    };

    INSTANTIATE_TEST_SUITE_P(Cases, BadFieldTest, ::testing::ValuesIn(badFields),
                             [](const ::testing::TestParamInfo<BadField>& info) { return info.param.name; });
}
