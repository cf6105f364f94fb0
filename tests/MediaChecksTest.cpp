// The mesh and material checks on a real engine root and window: damaged media of every kind the
// engine would crash on or draw nothing with are refused with a message that names the fault,
// and sound media pass untouched.
#include "MaterialCheck.h"
#include "MeshBytes.h"
#include "MeshFileCheck.h"
#include "ProbeApplication.h"
#include "StagedDirectory.h"
#include "TextureFileCheck.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace
{
    // One name serves both the line added to resources.cfg and the paths the fixtures are written
    // to, so the engine searches the same folder the test fills.
    const char* const fixtureFolder = "fixtures";

    // Start-up of a probe application whose resources include a folder of the test's own files,
    // written before the engine parses its scripts.
    class MediaCheck : public ::testing::Test
    {
    protected:
        // The order matters: the folder must exist before `writeFixtures` puts files into it, and
        // both the files and the extra resource line must be on disk before startUp, because
        // scripts such as Probe.material are parsed there. A fixture written later would leave its
        // materials undefined.
        void startWith(const std::function<void()>& writeFixtures)
        {
            std::filesystem::create_directory(stage.path() + "/" + fixtureFolder);
            // Appended at the end, the line joins whatever section comes last in the staged
            // resources.cfg, and that section decides the fixtures' resource group.
            // AMaterialsTexturesAreReadInItsGroup expects this to be 'General'.
            stage.writeFile("resources.cfg", stage.readFile("resources.cfg") + "FileSystem=" +
                                                 fixtureFolder + "\n");
            writeFixtures();
            app = std::make_unique<ProbeApplication>(log);
            ASSERT_TRUE(app->startUp());
        }

        // Call this from the callback given to startWith: the folder is created just before the
        // callback runs, and the engine starts right after it.
        void writeFixture(const std::string& name, const std::string& content) const
        {
            stage.writeFile(std::string(fixtureFolder) + "/" + name, content);
        }

        std::string stagedCube() const { return stage.readFile("media/meshes/Cube_d.mesh"); }
        std::string stagedTexture() const
        {
            return stage.readFile("media/textures/KestrinCube.dds");
        }

        // Members are destroyed in reverse order, so the application goes first, while the log it
        // was given and the staged directory it runs on still exist. Moving `app` above them would
        // break that. It is a pointer so that it can be built after the fixtures are written.
        StagedDirectory stage;
        LogRecorder log;
        std::unique_ptr<ProbeApplication> app;
    };

    // A refusal names the fault; an empty text means the check accepts the input.
    void expectVerdict(const std::function<void()>& check, const std::string& refusal)
    {
        // Just Ogre::Exception counts as a refusal. An exception of another type leaves this
        // function and fails the test through the framework, even where a refusal was expected.
        try
        {
            check();
            EXPECT_TRUE(refusal.empty()) << "accepted, though it should be refused for " << refusal;
        }
        catch (const Ogre::Exception& e)
        {
            EXPECT_FALSE(refusal.empty()) << "refused a sound input: " << e.getDescription();
            // The refusal is matched as a part of the description, so a case can quote just the
            // words that matter. For an unexpected refusal the text is empty, which is found in
            // any string, so the line above alone reports the failure.
            EXPECT_NE(e.getDescription().find(refusal), std::string::npos) << e.getDescription();
        }
    }

    struct MeshFileCase
    {
        // Becomes the last part of the test's name through the generator passed to
        // INSTANTIATE_TEST_SUITE_P, so it must be unique in its table and hold nothing but
        // letters, digits and underscores.
        const char* name;
        // From the staged cube's bytes to the fixture's.
        std::function<std::string(const std::string&)> bytes;
        std::string refusal;
    };

    // Lets the test framework print a case by its name in failure messages rather than as a dump
    // of the object's bytes.
    std::ostream& operator<<(std::ostream& out, const MeshFileCase& c) { return out << c.name; }

    // The staged cube with bounds of its own.
    std::function<std::string(const std::string&)> bounded(const MeshBytes::Bounds& bounds)
    {
        // Captures by value, because the returned function is called long after the temporary
        // bounds given in the table are gone.
        return [=](const std::string& cube) { return MeshBytes::withBounds(cube, bounds); };
    }

    // A comparison with a NaN is false, so "minimum above maximum" cannot catch one. An infinite
    // maximum also passes that comparison. The cases using these two constants therefore need a
    // test for finite numbers of its own.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    // Several expectations are tied to the bytes of the staged cube: its header is 26 bytes long
    // and the chunk after it claims 1020. If the cube is exported anew, the offset in
    // ChunkHeadCutOff and the numbers in CutInHalf must be checked against the new file.
    const MeshFileCase meshFileCases[] = {
        {"TheStagedCube", [](const std::string& cube) { return cube; }, ""},
        {"SkeletonThatExists",
         [](const std::string& cube) { return MeshBytes::linkingSkeleton(cube, "There.skeleton"); },
         ""},
        {"Empty", [](const std::string&) { return std::string(); }, "is empty"},
        {"NotAMesh", [](const std::string&) { return std::string("material Nothing {}\n"); },
         "is not a serialised mesh"},
        {"VersionLineCutOff", [](const std::string& cube) { return cube.substr(0, 10); },
         "cut short inside a name"},
        {"HeaderOnly", [](const std::string& cube) { return MeshBytes::header(cube); },
         "holds no mesh, only its header"},
        {"ChunkHeadCutOff",
         [](const std::string& cube) { return MeshBytes::header(cube) + cube.substr(26, 3); },
         "is cut short: 3 stray bytes"},
        {"CutInHalf", [](const std::string& cube) { return cube.substr(0, cube.size() / 2); },
         "chunk 0x3000 at byte 26 claims 1020 bytes"},
        {"WithoutSubMesh", MeshBytes::withoutSubMesh, "holds no sub-mesh"},
        // A chunk inside the mesh that claims to reach past the mesh's end.
        {"InnerChunkOverrunsTheMesh",
         [](const std::string& cube) {
             // The extra chunk ends with four length bytes and the two content bytes "ab", which
             // puts size - 6 at the low byte of the length. Writing 0x40 there makes the chunk
             // claim 64 bytes, though it has just 2 bytes of id, 4 of length and 2 of content.
             std::string bytes = MeshBytes::withExtraChunk(cube, MeshBytes::chunk(0x9000, "ab"));
             bytes[bytes.size() - 6] = '\x40';
             return bytes;
         },
         "chunk 0x9000"},
        {"SkeletonThatDoesNotExist",
         [](const std::string& cube) {
             // Differs from SkeletonThatExists in the name alone: the test writes There.skeleton
             // for all cases but never a Nowhere.skeleton, so the verdict hangs on the lookup.
             return MeshBytes::linkingSkeleton(cube, "Nowhere.skeleton");
         },
         "links the skeleton Nowhere.skeleton, which is in no resource location"},
        // The engine asserts an ordered box while it loads the mesh; a point is one.
        {"BoundsOfAPoint", bounded({2, 2, 2, 2, 2, 2, 0}), ""},
        {"BoundsMinimumAboveMaximum", bounded({1, 1, 1, -1, -1, -1, 2}),
         "minimum corner lies above the maximum corner in x (minimum corner 1 1 1, maximum "
         "corner -1 -1 -1, radius 2)"},
        {"BoundsMinimumAboveMaximumInZOnly", bounded({-1, -1, 3, 1, 1, 1, 2}),
         "minimum corner lies above the maximum corner in z"},
        {"BoundsNotANumber", bounded({notANumber, -1, -1, 1, 1, 1, 2}),
         "bounds that are not all finite numbers (minimum corner nan"},
        {"BoundsInfiniteMaximumAndRadius",
         bounded({-1, -1, -1, infinity, infinity, infinity, infinity}),
         "bounds that are not all finite numbers"},
        {"BoundsNegativeRadius", bounded({-1, -1, -1, 1, 1, 1, -0.5f}),
         "has a negative bounding radius"},
        {"BoundsChunkTooShort",
         [](const std::string& cube) {
             // Bounds are seven 4-byte floats, three for each corner and one for the radius, which
             // makes 28 bytes. Eight bytes would end inside the minimum corner.
             return MeshBytes::withExtraChunk(
                 cube, MeshBytes::chunk(MeshBytes::boundsChunkId, std::string(8, '\0')));
         },
         "has a bounds chunk of 8 bytes, not 28"},
    };

    // WithParamInterface adds GetParam to a fixture that is not itself parameterised, so
    // MediaCheck can serve plain TEST_F tests and several tables alike.
    class MeshFile : public MediaCheck, public ::testing::WithParamInterface<MeshFileCase>
    {
    };

    // The framework builds a new fixture for each case, so each one gets its own staged directory,
    // log and engine start, and Probe.mesh can be reused as a name without one case seeing
    // another's bytes.
    TEST_P(MeshFile, IsReadBeforeTheEngineLoadsIt)
    {
        startWith([&] {
            writeFixture("Probe.mesh", GetParam().bytes(stagedCube()));
            // The check asks only whether some location holds the skeleton.
            writeFixture("There.skeleton", "");
        });
        expectVerdict(
            [] {
                // The file is passed by name and found through the engine's resource groups, which
                // is why even this check of plain bytes needs a started application.
                Kestrin::checkMeshFile("Probe.mesh", Ogre::RGN_AUTODETECT);
            },
            GetParam().refusal);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, MeshFile, ::testing::ValuesIn(meshFileCases),
                             [](const auto& info) { return std::string(info.param.name); });

    TEST_F(MediaCheck, AMeshFileInNoLocationIsNamed)
    {
        startWith([] {});
        expectVerdict([] { Kestrin::checkMeshFile("Absent.mesh", Ogre::RGN_AUTODETECT); },
                      "Absent.mesh");
    }

    struct TextureFileCase
    {
        const char* name;
        // From the staged texture's bytes to the fixture's.
        std::function<std::string(const std::string&)> bytes;
        std::string refusal;
    };

    std::ostream& operator<<(std::ostream& out, const TextureFileCase& c) { return out << c.name; }

    // The staged texture with one 32-bit header field replaced.
    std::function<std::string(const std::string&)> withField(size_t offset, std::uint32_t value)
    {
        // Takes the texture by value, so the staged bytes stay as they are and calls can be
        // chained to change several fields. The offset is not checked: offset + 4 must lie within
        // the string.
        return [=](std::string texture) {
            // memcpy writes the value in the machine's own byte order. DDS fields are
            // little-endian, so the table's numbers hold on little-endian machines.
            std::memcpy(&texture[offset], &value, sizeof value);
            return texture;
        };
    }

    // The staged texture: 128 x 128 texels of 24 bits in six levels, 65520 bytes after the
    // 128-byte header. Offsets: 12 height, 16 width, 28 level count, 84 format code.
    const TextureFileCase textureFileCases[] = {
        {"TheStagedTexture", [](const std::string& texture) { return texture; }, ""},
        {"BytesAfterTheLevels", [](const std::string& texture) { return texture + "more"; }, ""},
        // A compressed format the check does not size is left to the engine's reader.
        {"UnknownCompressedFormat",
         [](const std::string& texture) {
             std::string bytes = withField(80, 0x4)(texture);
             // Inverting one byte of the format code used in Dxt1CutShort gives a code the check
             // does not know. Cut to 200 bytes, the file has 72 left after its header, far too few
             // for such a picture, and must still pass because no size can be worked out.
             return withField(84, 0x31545844 ^ 0x00FF0000)(bytes).substr(0, 200);
         },
         ""},
        {"Empty", [](const std::string&) { return std::string(); }, "cut short inside its header"},
        {"NotADds", [](const std::string&) { return std::string(200, 'x'); }, "is not a DDS file"},
        {"CutInItsHeader", [](const std::string& texture) { return texture.substr(0, 100); },
         "cut short inside its header: 100 of 128 bytes"},
        {"CutShort", [](const std::string& texture) { return texture.substr(0, 5000); },
         "is cut short: its header claims 128 x 128 texels in 65520 bytes after it, 4872 follow"},
        {"LastMipmapCutOff",
         [](const std::string& texture) { return texture.substr(0, texture.size() - 1); },
         "65520 bytes after it, 65519 follow"},
        {"NoWidth", withField(16, 0), "claims a picture of 0 x 128 texels"},
        {"SidesBeyondAnyFile",
         [](const std::string& texture) {
             // The product of the two sides just fits into 64 bits, but multiplied by 3 bytes a
             // texel it does not. A size that wrapped round could look small enough to pass, so
             // the refusal must come before such a product is relied on.
             return withField(12, 0xFFFFFFFF)(withField(16, 0xFFFFFFFF)(texture));
         },
         "claims a picture of 4294967295 x 4294967295 texels, more than any file holds"},
        {"WiderThanTheFile", withField(16, 0xFFFFFFFF), "4294967295 x 128 texels in"},
        {"MoreLevelsThanBytes", withField(28, 7), "65532 bytes after it"},
        // Eight levels down to 1 x 1 take 65535 bytes; each of the other 4294967287 a texel's 3.
        {"AsManyLevelsAsItsCountHolds", withField(28, 0xFFFFFFFF), "12884967396 bytes after it"},
        // Block-compressed: 4 x 4 texels in 8 bytes; 128 x 128 in six levels takes 10920 bytes.
        {"Dxt1CutShort",
         [](const std::string& texture) {
             std::string bytes = withField(80, 0x4)(texture);
             // The levels take 8192 + 2048 + 512 + 128 + 32 + 8 = 10920 bytes, the last being a
             // single 4 x 4 block. Keeping 10919 after the 128-byte header leaves the file one
             // byte short, the closest failing case.
             return withField(84, 0x31545844)(bytes).substr(0, 128 + 10919);
         },
         "10920 bytes after it, 10919 follow"},
    };

    class TextureFile : public MediaCheck, public ::testing::WithParamInterface<TextureFileCase>
    {
    };

    TEST_P(TextureFile, IsReadBeforeTheEngineLoadsIt)
    {
        startWith([&] { writeFixture("Probe.dds", GetParam().bytes(stagedTexture())); });
        expectVerdict([] { Kestrin::checkTextureFile("Probe.dds", Ogre::RGN_AUTODETECT); },
                      GetParam().refusal);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, TextureFile, ::testing::ValuesIn(textureFileCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // The texture units of a material name the files the check reads, in the material's group.
    TEST_F(MediaCheck, AMaterialsTexturesAreReadInItsGroup)
    {
        // The three materials differ in their texture alone: one staged and whole, one cut to 5000
        // bytes, one never written. Short.dds and the script must both be in place before
        // start-up, since getByName below finds just what was parsed then.
        startWith([&] {
            writeFixture("Short.dds", stagedTexture().substr(0, 5000));
            writeFixture("Textured.material",
                         "material Probe/Whole\n{\n technique\n {\n  pass\n  {\n"
                         "   texture_unit\n   {\n    texture KestrinCube.dds\n   }\n  }\n }\n}\n"
                         "material Probe/Short\n{\n technique\n {\n  pass\n  {\n"
                         "   texture_unit\n   {\n    texture Short.dds\n   }\n  }\n }\n}\n"
                         "material Probe/Absent\n{\n technique\n {\n  pass\n  {\n"
                         "   texture_unit\n   {\n    texture Absent.dds\n   }\n  }\n }\n}\n");
        });
        Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
        expectVerdict([&] { Kestrin::checkMaterialTextures(materials.getByName("Probe/Whole")); }, "");
        expectVerdict([&] { Kestrin::checkMaterialTextures(materials.getByName("Probe/Short")); },
                      "texture file Short.dds is cut short");
        expectVerdict([&] { Kestrin::checkMaterialTextures(materials.getByName("Probe/Absent")); },
                      "texture file Absent.dds of material Probe/Absent is in no resource location "
                      "of the group 'General'");
    }

    // Built in memory: a mesh whose sub-mesh lacks what hardware instancing copies per batch.
    struct GeometryCase
    {
        const char* name;
        // When false, no sub-mesh is created and the remaining numbers of the case go unused.
        bool subMesh;
        // Chooses which vertex data is filled, the mesh's or the sub-mesh's own. The check has to
        // follow this flag to count the right one.
        bool sharedVertices;
        // Vertices and indices are bare counts. No buffers stand behind them, so these meshes can
        // be checked but not drawn.
        size_t vertices;
        size_t indices;
        std::string refusal;
    };

    std::ostream& operator<<(std::ostream& out, const GeometryCase& c) { return out << c.name; }

    const GeometryCase geometryCases[] = {
        {"OwnVerticesAndIndices", true, false, 3, 3, ""},
        {"SharedVerticesAndIndices", true, true, 3, 3, ""},
        {"NoSubMesh", false, false, 0, 0, "Probe holds no sub-mesh"},
        {"NoVertices", true, false, 0, 3, "sub-mesh 0 has no vertices"},
        {"NoSharedVertices", true, true, 0, 3, "sub-mesh 0 has no vertices"},
        {"NoIndices", true, false, 3, 0, "sub-mesh 0 has no indices"},
    };

    class MeshGeometry : public MediaCheck, public ::testing::WithParamInterface<GeometryCase>
    {
    };

    TEST_P(MeshGeometry, NeedsVerticesAndIndicesInEverySubMesh)
    {
        startWith([] {});
        const GeometryCase& c = GetParam();
        // A manual mesh has no file behind it, so the engine does not look for one called "Probe".
        // The name reappears in the refusal expected by NoSubMesh.
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
            "Probe", Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
        if (c.subMesh)
        {
            Ogre::SubMesh* subMesh = mesh->createSubMesh();
            subMesh->useSharedVertices = c.sharedVertices;
            // Must come after start-up, as vertex data relies on the engine's buffer manager. The
            // mesh or sub-mesh it is assigned to takes ownership, so it is not deleted here.
            Ogre::VertexData* vertices = new Ogre::VertexData();
            vertices->vertexCount = c.vertices;
            (c.sharedVertices ? mesh->sharedVertexData : subMesh->vertexData) = vertices;
            // A sub-mesh comes with its own index data, unlike its vertex data, so setting the
            // count is enough.
            subMesh->indexData->indexCount = c.indices;
        }
        // Only a loaded mesh is unloaded when released, which is what frees its sub-meshes.
        mesh->load();
        expectVerdict([&] { Kestrin::checkMeshGeometry(mesh); }, c.refusal);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, MeshGeometry, ::testing::ValuesIn(geometryCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // The counterpart to the hand-built meshes: real geometry, read from the file by the engine,
    // must get through the same check.
    TEST_F(MediaCheck, TheStagedCubeLoadsWithItsGeometry)
    {
        startWith([] {});
        expectVerdict(
            [] {
                Kestrin::checkMeshGeometry(Ogre::MeshManager::getSingleton().load(
                    "Cube_d.mesh", Ogre::RGN_AUTODETECT));
            },
            "");
    }

    // The programs for the sound case, from which the faulty ones are made by replacing text.
    // Rewording `vertex.xyz` here, or `vec4(colour, 1.0)` and `void main` in the fragment source,
    // means changing the replacements in programCases too.
    const char* const vertexSource = R"(#version 150
in vec4 vertex;
uniform mat4 viewProjMatrix;
out vec3 colour;
void main()
{
    colour = vertex.xyz;
    gl_Position = viewProjMatrix * vertex;
}
)";

    const char* const fragmentSource = R"(#version 150
in vec3 colour;
out vec4 fragColour;
void main()
{
    fragColour = vec4(colour, 1.0);
}
)";

    // Declares the program and names its source file without writing that file.
    // VertexSourceMissing depends on this split.
    std::string programScript(const std::string& stage, const std::string& name,
                              const std::string& source)
    {
        return stage + "_program " + name + " glsl\n{\n    source " + source + "\n}\n";
    }

    std::string materialScript(const std::string& name, const std::string& vertexProgram,
                               const std::string& fragmentProgram)
    {
        // The parameter name viewProjMatrix must match the uniform in vertexSource, as it is how
        // the engine supplies the matrix.
        return "material " + name + "\n{\n    technique\n    {\n        pass\n        {\n" +
               "            vertex_program_ref " + vertexProgram +
               "\n            {\n                param_named_auto viewProjMatrix viewproj_matrix\n"
               "            }\n            fragment_program_ref " + fragmentProgram +
               "\n            {\n            }\n        }\n    }\n}\n";
    }

    struct ProgramCase
    {
        const char* name;
        std::string vertexSource;
        std::string fragmentSource;
        // Every text the refusal must hold.
        std::vector<std::string> refusal;
    };

    std::ostream& operator<<(std::ostream& out, const ProgramCase& c) { return out << c.name; }

    // Replaces the first occurrence, which must exist: otherwise find gives npos and replace
    // throws std::out_of_range. As the table is built before main, that would end the whole test
    // program, not one case.
    std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        return text.replace(text.find(from), from.size(), to);
    }

    // In ProgramsDoNotLink the inner replacement declares `tint` before main and the outer one
    // calls it, giving vec4(tint(colour), 1.0). Texts such as "`offset' undeclared" are the
    // driver's compiler speaking, so a driver with other wording would fail these cases.
    const ProgramCase programCases[] = {
        {"CompileAndLink", vertexSource, fragmentSource, {}},
        // The compiler's own words, which the engine logged long before the check ran.
        {"VertexProgramDoesNotCompile", replaced(vertexSource, "vertex.xyz", "vertex.xyz + offset"),
         fragmentSource,
         {"material Probe/Look (Probe.material) has no technique", "Probe/VS", "Probe.vert",
          "`offset' undeclared"}},
        {"FragmentProgramDoesNotCompile", vertexSource,
         replaced(fragmentSource, "vec4(colour, 1.0)", "vec4(colour)"),
         {"Probe/FS", "Probe.frag", "error"}},
        // Each stage compiles on its own; only the linker finds the function never defined.
        {"ProgramsDoNotLink", vertexSource,
         replaced(replaced(fragmentSource, "void main", "vec3 tint(vec3 c);\nvoid main"),
                  "vec4(colour", "vec4(tint(colour)"),
         {"Probe/Look", "Probe/VS", "Probe/FS", "do not link", "`tint'"}},
        {"VertexSourceMissing", "", fragmentSource,
         {"Probe/Look", "Probe/VS", "Cannot locate resource Probe.vert"}},
    };

    class MaterialPrograms : public MediaCheck, public ::testing::WithParamInterface<ProgramCase>
    {
    };

    TEST_P(MaterialPrograms, CompileAndLinkAtStartUp)
    {
        const ProgramCase& c = GetParam();
        startWith([&] {
            writeFixture("Probe.material",
                         programScript("vertex", "Probe/VS", "Probe.vert") +
                             programScript("fragment", "Probe/FS", "Probe.frag") +
                             materialScript("Probe/Look", "Probe/VS", "Probe/FS"));
            // An empty source stands for a file that is not there at all, rather than an empty
            // file, so the engine fails to locate it instead of failing to compile it.
            if (!c.vertexSource.empty())
                writeFixture("Probe.vert", c.vertexSource);
            writeFixture("Probe.frag", c.fragmentSource);
        });
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Probe/Look");
        // Guards against a script that did not parse. Faulty programs do not trip it: the material
        // still exists, and the check below has to find what is wrong with it.
        ASSERT_TRUE(material);
        try
        {
            Kestrin::checkMaterialDraws(material, app->root->getRenderSystem());
            EXPECT_TRUE(c.refusal.empty()) << "accepted, though it cannot draw";
        }
        catch (const Ogre::Exception& e)
        {
            ASSERT_FALSE(c.refusal.empty()) << "refused a sound material: " << e.getDescription();
            // Each part is looked for on its own, so their order in the message is free and a
            // failure says which one is absent.
            for (const std::string& part : c.refusal)
                EXPECT_NE(e.getDescription().find(part), std::string::npos)
                    << "does not name " << part << ":\n" << e.getDescription();
        }
    }

    INSTANTIATE_TEST_SUITE_P(Cases, MaterialPrograms, ::testing::ValuesIn(programCases),
                             [](const auto& info) { return std::string(info.param.name); });

    // Without programs the engine draws through its fixed-function pipeline, which is no fault
    // of the material's; the check leaves it alone.
    TEST_F(MediaCheck, AFixedFunctionMaterialPasses)
    {
        startWith([&] {
            writeFixture("Plain.material",
                         "material Probe/Plain\n{\n    technique\n    {\n        pass\n        {\n"
                         "            diffuse 1 0 0\n        }\n    }\n}\n");
        });
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Probe/Plain");
        ASSERT_TRUE(material);
        // Unlike expectVerdict, this fails on an exception of any type, and it needs no refusal
        // text to compare.
        EXPECT_NO_THROW(Kestrin::checkMaterialDraws(material, app->root->getRenderSystem()));
    }
}
