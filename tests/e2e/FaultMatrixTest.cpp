// Every way a user's machine, install or files can be broken, run on the real executables: each
// ends in a clear message and a non-zero code, or the program copes and carries on; never a
// crash, a hang or a success that drew nothing, and never a damaged or half-written file.
#include "DirectoryEntries.h"
#include "EndToEnd.h"
#include "FaultSetup.h"
#include "MeshBytes.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
    enum class Outcome
    {
        Box,              // the error box, its text on stderr, exit code 1
        NoDisplayReport,  // no display to show a box on: the text on stderr, exit code 1
        Runs,             // the program copes: it renders, does what was asked and quits with 0
        EndedAtBox,       // the error box, then a signal: the box goes with the program, whose
                          // exit status is the signal's
    };

    enum class Trigger
    {
        AtStart,     // the fault shows during start-up
        Screenshot,  // the fault shows when Print Screen is pressed while rendering
        CommandBurst,  // the fault shows after a burst of commands while rendering
    };

    struct FaultCase
    {
        const char* name;
        std::vector<std::string> programs;
        std::function<void(FaultSetup&)> prepare;
        Outcome outcome;
        // Texts that standard error must hold after the box caption (Outcome::Runs: a warning
        // that standard error and Ogre.log must hold).
        std::vector<std::string> message;
        Trigger trigger = Trigger::AtStart;
        // With Outcome::Runs and Trigger::Screenshot: the file the screenshot must land in.
        const char* expectedScreenshot = nullptr;
        std::function<void(const FaultSetup&)> check = {};
        // With Outcome::EndedAtBox: the signal sent to the program while its box is shown.
        int signal = 0;
    };

    const std::vector<std::string> allBuilds = {"kestrin_v1_dynamic", "kestrin_v1_static",
                                                "kestrin_v2_dynamic", "kestrin_v2_static"};

    // The text with every line equal to `line` replaced, or dropped if the replacement is empty.
    std::string replaceLine(const std::string& text, const std::string& line,
                            const std::string& replacement)
    {
        std::istringstream in(text);
        std::string result, current;
        while (std::getline(in, current))
        {
            if (current != line)
                result += current + "\n";
            else if (!replacement.empty())
                result += replacement + "\n";
        }
        return result;
    }

    void replaceLocation(const FaultSetup& setup, const std::string& location,
                         const std::string& replacement)
    {
        const StagedDirectory& d = setup.directory;
        d.writeFile("resources.cfg",
                    replaceLine(d.readFile("resources.cfg"), "FileSystem=" + location,
                                replacement.empty() ? "" : "FileSystem=" + replacement));
    }

    // resources.cfg with one more folder location, in the group its last section names.
    void addLocation(const FaultSetup& setup, const std::string& location)
    {
        setup.directory.writeFile("resources.cfg", setup.directory.readFile("resources.cfg") +
                                                       "FileSystem=" + location + "\n");
    }

    // Only root can give a file to another user; without root the case is skipped.
    void requireRoot(const std::string& why)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: " << why;
    }

    // A file of the ordinary user's own, with the given permissions.
    void ownedByNobody(const FaultSetup& setup, const std::string& name, fs::perms permissions)
    {
        requireRoot("the case gives " + name + " to the user nobody");
        if (testing::Test::IsSkipped())
            return;
        setup.directory.writeFile(name, "a picture of an earlier run");
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(setup.path(name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        fs::permissions(setup.path(name), permissions);
    }

    void expectPermissions(const FaultSetup& setup, const std::string& name, fs::perms permissions)
    {
        EXPECT_EQ(fs::symlink_status(setup.path(name)).permissions(), permissions) << name;
    }

    // --- scene media and GPU programs: helpers

    // Rewrites one staged media file of the case's own copy of the media.
    void editMedia(const FaultSetup& setup, const std::string& name,
                   const std::function<std::string(std::string)>& edit)
    {
        setup.ownMedia();
        setup.directory.writeFile("media/" + name, edit(setup.directory.readFile("media/" + name)));
    }

    void makePipe(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }

    // One staged media file of the case's own copy of the media replaced by something made.
    void mediaFileReplaced(const FaultSetup& setup, const std::string& name,
                           const std::function<void(const std::string&)>& make)
    {
        setup.ownMedia();
        setup.directory.removeFile("media/" + name);
        make(setup.path("media/" + name));
    }

    std::string replaceOnce(std::string text, const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << "the staged media no longer hold: " << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }

    const std::string cubeMeshFile = "meshes/Cube_d.mesh";
    const std::string cubeTexture = "textures/KestrinCube.dds";
    const std::string cubeTextureFile = "media/" + cubeTexture;

    // --- screenshots and input: helpers

    // A file system that publishes no file through link(), nor, with renameToo, through a
    // no-replace rename.
    void refusePublishing(FaultSetup& setup, const std::string& linkError,
                          const std::string& renameError = "")
    {
        setup.preload(KESTRIN_REFUSED_PUBLISHING);
        setup.setEnv("KESTRIN_REFUSE_LINK", linkError);
        if (!renameError.empty())
            setup.setEnv("KESTRIN_REFUSE_RENAMEAT2", renameError);
    }

    const std::string takenText = "written by another program while the picture was encoded";

    // Another writer makes screenshot_1.png after the program chose that name and before it
    // published its picture there.
    void nameTakenMeanwhile(FaultSetup& setup)
    {
        setup.preload(KESTRIN_REFUSED_PUBLISHING);
        setup.setEnv("KESTRIN_TAKE_FIRST_NAME", takenText);
        setup.expectWrittenByOthers("screenshot_1.png");
    }

    void expectTakenNameKept(const FaultSetup& setup)
    {
        EXPECT_EQ(setup.directory.readFile("screenshot_1.png"), takenText)
            << "the name taken meanwhile was replaced";
    }

    // --- engine start-up and configuration: helpers

    // ogre.cfg with its video mode line replaced.
    void saveVideoMode(const FaultSetup& setup, const std::string& mode)
    {
        const StagedDirectory& d = setup.directory;
        d.writeFile("ogre.cfg", replaceLine(d.readFile("ogre.cfg"), "Video Mode=1280 x 720",
                                            "Video Mode=" + mode));
    }

    void addSavedOption(const FaultSetup& setup, const std::string& option)
    {
        setup.directory.writeFile("ogre.cfg", setup.directory.readFile("ogre.cfg") + option + "\n");
    }

    // Without a render system and without ogre.cfg the engine would open its dialog with nothing
    // to choose from.
    void pluginListOnly(const FaultSetup& setup, const std::string& content)
    {
        setup.directory.removeFile("ogre.cfg");
        setup.directory.writeFile("plugins.cfg", content);
    }

    // plugins.cfg that lists one plug-in, from the folder given.
    void listOnePlugin(const FaultSetup& setup, const std::string& folder, const std::string& plugin)
    {
        setup.directory.writeFile("plugins.cfg",
                                  "PluginFolder=" + folder + "\nPlugin=" + plugin + "\n");
    }

    void directoryInstead(const FaultSetup& setup, const std::string& name)
    {
        setup.directory.removeFile(name);
        fs::create_directory(setup.path(name));
    }

    void unreadableByNobody(FaultSetup& setup, const std::string& name)
    {
        setup.asOrdinaryUser();
        fs::permissions(setup.path(name), fs::perms::none);
    }

    // --- process state, resource limits and signals: helpers

    // A failure at start-up that every build reports the same way.
    void missingLocation(FaultSetup& setup) { addLocation(setup, "media/nowhere"); }

    // The cube's texture claims 32768 x 32768 texels, more than the address-space limit leaves,
    // and the file is as long as they need: a sparse file, which takes no room on the disk.
    void textureBeyondAddressLimit(FaultSetup& setup)
    {
        setup.ownMedia();
        const std::string path = setup.path(cubeTextureFile);
        const std::uint32_t side = 32768;
        {
            std::fstream texture(path, std::ios::in | std::ios::out | std::ios::binary);
            for (const std::streamoff field : {12, 16})  // the header's height and width
            {
                texture.seekp(field);
                texture.write(reinterpret_cast<const char*>(&side), sizeof side);
            }
            ASSERT_TRUE(texture.good()) << path;
        }
        // The header, then three bytes a texel for the level and its five mipmaps: under 4/3 of it.
        fs::resize_file(path, 128 + 4 * std::uintmax_t(side) * side);
        setup.limitAddressSpace(2000000ull * 1024);
    }

    FaultCase signalAtBox(const char* name, const char* program, int signal)
    {
        return {name, {program}, missingLocation, Outcome::EndedAtBox, {"media/nowhere"},
                Trigger::AtStart, nullptr, {}, signal};
    }

    // --- the cases -------------------------------------------------------------------------------

    const std::vector<FaultCase> faultCases = {
        // --- display and message box
        // A location name wider than any screen: the box breaks it and stays on the screen, and
        // standard error keeps it whole.
        {"locationOf5000Characters", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { addLocation(s, "media/" + std::string(5000, 'p')); },
         Outcome::Box, {"'media/" + std::string(5000, 'p') + "'", "resources.cfg"}},
        // A location of a million characters: the box shows a part of the text, laid out in a
        // moment rather than in a quarter of a minute, and standard error keeps it whole.
        {"locationOfAMillionCharacters", {"kestrin_v1_static"},
         [](FaultSetup& s) { addLocation(s, "media/" + std::string(1000000, 'x')); },
         Outcome::Box, {"'media/" + std::string(1000000, 'x') + "'", "resources.cfg"}},
        // A mistyped location deep in a tree: the usual one-line engine message, wider unbroken
        // than a 1920-pixel screen.
        {"usualLongMessage", {"kestrin_v1_static"},
         [](FaultSetup& s) {
             addLocation(s, "media/art-department/shared/2026-12/kestrin/instancing-stress-test/"
                            "cube-field/textures-and-materials/approved-for-the-benchmark/final");
         },
         Outcome::Box, {"approved-for-the-benchmark/final", "resources.cfg"}},

        // --- engine start-up and configuration
        {"displayUnset", {"kestrin_v1_dynamic"}, [](FaultSetup& s) { s.unsetEnv("DISPLAY"); },
         Outcome::NoDisplayReport,
         {"cannot open X display: DISPLAY is not set", "Xvfb", "xvfb-run"}},
        {"displayWithoutServer", {"kestrin_v2_static"},
         [](FaultSetup& s) { s.setEnv("DISPLAY", ":65000"); }, Outcome::NoDisplayReport,
         {"cannot open X display ':65000'", "Xvfb"}},
        {"pluginsCfgMissing", {"kestrin_v1_static"},
         [](FaultSetup& s) {
             s.directory.removeFile("plugins.cfg");
             s.directory.removeFile("ogre.cfg");
         },
         Outcome::Box, {"plugins.cfg not found", "Plugin=RenderSystem_GL"}},
        {"pluginsCfgEmpty", {"kestrin_v2_dynamic"}, [](FaultSetup& s) { pluginListOnly(s, ""); },
         Outcome::Box, {"plugins.cfg loads no render system", "no plug-in folder set"}},
        {"pluginsCfgGarbage", {"kestrin_v2_static"},
         [](FaultSetup& s) { pluginListOnly(s, std::string("\x7f" "ELF\2\1\1\0\0\xff=\n[", 13)); },
         Outcome::Box, {"plugins.cfg loads no render system"}},
        {"pluginsCfgCodecOnly", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             pluginListOnly(s, replaceLine(s.directory.readFile("plugins.cfg"),
                                           "Plugin=RenderSystem_GL", ""));
         },
         Outcome::Box, {"plugins.cfg loads no render system", "plug-in folder '/"}},
        {"pluginsCfgUnreadable", {"kestrin_v1_static"},
         [](FaultSetup& s) {
             s.directory.removeFile("ogre.cfg");
             unreadableByNobody(s, "plugins.cfg");
         },
         Outcome::Box, {"plugins.cfg cannot be read", "Permission denied"}},
        {"pluginNotInstalled", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             const std::string plugins = s.directory.readFile("plugins.cfg");
             s.directory.writeFile("plugins.cfg", replaceLine(plugins, "Plugin=RenderSystem_GL",
                                                              "Plugin=RenderSystem_Missing"));
         },
         Outcome::Box, {"plugins.cfg", "RenderSystem_Missing", "cannot open shared object file"}},
        // The root would keep a library without dllStartPlugin on its list and call its missing
        // dllStopPlugin when it is deleted.
        {"pluginIsNotAPlugin", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             const fs::path library = KESTRIN_NOT_A_PLUGIN;
             listOnePlugin(s, library.parent_path().string(), library.filename().string());
         },
         Outcome::Box, {"plugins.cfg", "libz.so.1", "is not an engine plug-in", "dllStartPlugin"}},
        {"pluginIsNotALibrary", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.directory.writeFile("NotALibrary.so", "This text stands where plugins.cfg names a "
                                                     "plug-in library; no loader takes it for one.\n");
             listOnePlugin(s, s.directory.path(), "NotALibrary.so");
         },
         Outcome::Box, {"plugins.cfg", "NotALibrary.so", "invalid ELF header"}},
        {"pluginStartThrows", {"kestrin_v1_static"},
         [](FaultSetup& s) {
             const fs::path plugin = KESTRIN_START_FAILING_PLUGIN;
             listOnePlugin(s, plugin.parent_path().string(), plugin.filename().string());
         },
         Outcome::Box, {"plugins.cfg", "StartFailingPlugin.so", "refuses to start"}},
        {"pluginsCfgIsADirectory", {"kestrin_v2_static"},
         [](FaultSetup& s) { directoryInstead(s, "plugins.cfg"); }, Outcome::Box,
         {"plugins.cfg is a directory"}},
        {"ogreCfgIsADirectory", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { directoryInstead(s, "ogre.cfg"); }, Outcome::Box,
         {"ogre.cfg is a directory"}},
        {"resourcesCfgIsADirectory", {"kestrin_v1_static"},
         [](FaultSetup& s) { directoryInstead(s, "resources.cfg"); }, Outcome::Box,
         {"resources.cfg is a directory"}},
        {"ogreCfgIsAPipe", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             s.directory.removeFile("ogre.cfg");
             ASSERT_EQ(mkfifo(s.path("ogre.cfg").c_str(), 0644), 0);
         },
         Outcome::Box, {"ogre.cfg is not a regular file"}},
        // The engine's log would block on opening it, before any window.
        {"logIsAPipe", {"kestrin_v1_static"},
         [](FaultSetup& s) { makePipe(s.path("Ogre.log")); },
         Outcome::Box, {"Ogre.log is not a regular file (a FIFO)", "writes its log there"}},
        // The usual way to discard the log.
        {"logLinksToNull", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { fs::create_symlink("/dev/null", s.path("Ogre.log")); }, Outcome::Runs,
         {}},
        {"logLinksToFullDevice", {"kestrin_v1_static"},
         [](FaultSetup& s) { fs::create_symlink("/dev/full", s.path("Ogre.log")); }, Outcome::Box,
         {"Ogre.log leads to a character device that takes no writes", "No space left on device"}},
        {"ogreCfgUnreadable", {"kestrin_v2_static"},
         [](FaultSetup& s) { unreadableByNobody(s, "ogre.cfg"); }, Outcome::Box,
         {"ogre.cfg cannot be read", "Permission denied"}},
        {"videoModeHuge", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { saveVideoMode(s, "99999 x 99999"); }, Outcome::Box,
         {"ogre.cfg", "Video Mode='99999 x 99999'", "this driver draws windows of 1 to"}},
        // A recursive matcher overflowed the stack on a value this long.
        {"videoModeOfManyDigits", {"kestrin_v2_static"},
         [](FaultSetup& s) { saveVideoMode(s, std::string(100000, '1') + " x 720"); }, Outcome::Box,
         {"ogre.cfg", "Video Mode='111111", "this driver draws windows of 1 to"}},
        {"videoModeNegative", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { saveVideoMode(s, "-1280 x -720"); }, Outcome::Box,
         {"ogre.cfg", "Video Mode='-1280 x -720'", "WIDTH x HEIGHT"}},
        {"videoModeZero", {"kestrin_v1_static"}, [](FaultSetup& s) { saveVideoMode(s, "0 x 0"); },
         Outcome::Box, {"ogre.cfg", "Video Mode='0 x 0'", "this driver draws windows of 1 to"}},
        {"videoModeText", {"kestrin_v2_static"}, [](FaultSetup& s) { saveVideoMode(s, "large"); },
         Outcome::Box, {"ogre.cfg", "Video Mode='large'", "WIDTH x HEIGHT"}},
        {"videoModeWithoutBlanks", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { saveVideoMode(s, "1280x720"); }, Outcome::Box,
         {"ogre.cfg", "Video Mode='1280x720'", "WIDTH x HEIGHT"}},
        // The file breaks off in the middle of its video mode line.
        {"ogreCfgCutOff", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             const std::string saved = s.directory.readFile("ogre.cfg");
             const std::string cut = "Video Mode=1280 x";
             s.directory.writeFile("ogre.cfg", saved.substr(0, saved.find(cut) + cut.size()));
         },
         Outcome::Box, {"ogre.cfg", "Video Mode='1280 x'"}},
        {"ogreCfgUnknownOption", {"kestrin_v1_static"},
         [](FaultSetup& s) { addSavedOption(s, "Colour Depth=32"); }, Outcome::Box,
         {"ogre.cfg", "'Colour Depth'", "does not know"}},
        // Values the render system does not list it replaces by its nearest: the program warns,
        // naming file, option and value, and runs.
        {"ogreCfgValueNotOffered", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.directory.writeFile("ogre.cfg", replaceLine(s.directory.readFile("ogre.cfg"),
                                                           "Full Screen=No", "Full Screen=Maybe"));
         },
         Outcome::Runs, {"ogre.cfg [OpenGL Rendering Subsystem] sets Full Screen='Maybe'", "No, Yes"}},
        // Every option as the engine saves it, on a machine with another driver and display.
        {"ogreCfgFromAnotherMachine", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             s.directory.writeFile("ogre.cfg", "Render System=OpenGL Rendering Subsystem\n\n"
                                               "[OpenGL Rendering Subsystem]\n"
                                               "Display Frequency=59.95 Hz\n"
                                               "FSAA=16\n"
                                               "Fixed Pipeline Enabled=Yes\n"
                                               "Full Screen=No\n"
                                               "RTT Preferred Mode=FBO\n"
                                               "VSync=Yes\n"
                                               "Video Mode=1600 x 900\n"
                                               "sRGB Gamma Conversion=No\n");
         },
         Outcome::Runs,
         {"ogre.cfg [OpenGL Rendering Subsystem] sets Display Frequency='59.95 Hz'",
          "ogre.cfg [OpenGL Rendering Subsystem] sets FSAA='16'"}},
        // The older form with a colour depth is still read as the size it names.
        {"videoModeWithColourDepth", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { saveVideoMode(s, "1280 x 720 @ 32-bit colour"); }, Outcome::Runs, {}},
        // The render system stops reading at the height: a depth glued to it is no fault.
        {"videoModeWithColourDepthGlued", {"kestrin_v2_static"},
         [](FaultSetup& s) { saveVideoMode(s, "1280 x 720@32"); }, Outcome::Runs, {}},
        {"resourcesCfgMissing", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { s.directory.removeFile("resources.cfg"); }, Outcome::Box,
         {"resources.cfg"}},
        // Read before the render system is configured: the box comes before any dialog would.
        {"resourcesCfgMissingWithoutSavedConfiguration", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             s.directory.removeFile("resources.cfg");
             s.directory.removeFile("ogre.cfg");
         },
         Outcome::Box, {"resources.cfg"}},
        {"locationDoesNotExist", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.directory.writeFile("resources.cfg", s.directory.readFile("resources.cfg") +
                                                        "FileSystem=media/nowhere\n");
         },
         Outcome::Box, {"media/nowhere", "resources.cfg", "does not exist"}},
        // There but closed to the user: said as it is, not as a folder that is missing.
        {"locationUnreadable", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("locked"));
             s.directory.writeFile("resources.cfg",
                                   s.directory.readFile("resources.cfg") + "FileSystem=locked\n");
             unreadableByNobody(s, "locked");
         },
         Outcome::Box, {"'locked'", "resources.cfg", "cannot be read", "Permission denied"},
         Trigger::AtStart, nullptr,
         // Open again, so that the working directory can be cleared by any user.
         [](const FaultSetup& s) { fs::permissions(s.path("locked"), fs::perms::owner_all); }},
        // The engine opens a Zip location's archive as the location is added.
        {"zipLocationIsAPipe", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             makePipe(s.path("media.zip"));
             s.directory.writeFile("resources.cfg",
                                   s.directory.readFile("resources.cfg") + "Zip=media.zip\n");
         },
         Outcome::Box, {"media.zip is not a regular file (a FIFO)", "resources.cfg"}},

        // --- scene media and GPU programs
        {"meshesNotListed", {"kestrin_v1_static"},
         [](FaultSetup& s) { replaceLocation(s, "media/meshes", ""); }, Outcome::Box,
         {"Cube_d.mesh"}},
        // The overlay's panel material lives there too and is needed first.
        {"materialsNotListed", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { replaceLocation(s, "media/materials", ""); }, Outcome::Box,
         {"Kestrin/StatsPanel"}},
        // A materials folder with everything but the cube's script.
        {"cubeMaterialMissing", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("materials"));
             fs::copy_file(s.path("media/materials/StatsPanel.material"),
                           s.path("materials/StatsPanel.material"));
             replaceLocation(s, "media/materials", "materials");
         },
         Outcome::Box,
         {"Cannot find material Examples/Instancing/HWBasic/Cube in any resource location"}},
        // The batches look for the material only in the mesh's group, which does not declare it.
        {"meshAloneInItsGroup", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             replaceLocation(s, "media/meshes", "");
             s.directory.writeFile("resources.cfg", s.directory.readFile("resources.cfg") +
                                                        "[Meshes]\nFileSystem=media/meshes\n");
         },
         Outcome::Box,
         {"Cannot find material Examples/Instancing/HWBasic/Cube in the resource group 'Meshes' "
          "where Cube_d.mesh was found"}},
        // The static builds once hung where the others drew nothing, so every row runs on all four.
        {"shaderDoesNotCompile", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, "programs/HWBasicCube.vert", [](std::string source) {
                 return replaceOnce(source, "gl_Position = ", "gl_Position = undeclaredOffset + ");
             });
         },
         Outcome::Box,
         {"Examples/Instancing/HWBasic/Cube", "HWBasicCube.vert", "`undeclaredOffset' undeclared"}},
        // Each stage compiles; only the linker finds the function declared and never defined.
        {"programsDoNotLink", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, "programs/HWBasicCube.frag", [](std::string source) {
                 source = replaceOnce(source, "void main()", "vec3 shade(vec3 albedo);\nvoid main()");
                 return replaceOnce(source, "vec4(albedo.rgb * ", "vec4(shade(albedo.rgb) * ");
             });
         },
         Outcome::Box,
         {"Examples/Instancing/HWBasic/Cube", "Kestrin/HWBasicCubeVS", "Kestrin/HWBasicCubeFS",
          "do not link", "`shade'"}},
        {"shaderFileMissing", allBuilds,
         [](FaultSetup& s) {
             s.ownMedia();
             s.directory.removeFile("media/programs/HWBasicCube.frag");
         },
         Outcome::Box, {"Examples/Instancing/HWBasic/Cube", "HWBasicCube.frag"}},
        // The script compiler drops the reference with a line in the log and leaves the pass
        // without a vertex program.
        {"materialNamesUnknownProgram", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, "materials/HWBasicCube.material", [](std::string script) {
                 return replaceOnce(script, "vertex_program_ref Kestrin/HWBasicCubeVS",
                                    "vertex_program_ref Kestrin/NoSuchProgram");
             });
         },
         Outcome::Box,
         {"Examples/Instancing/HWBasic/Cube", "HWBasicCube.material", "no vertex program"}},
        // A driver of OpenGL 2.1 knows GLSL up to 1.20 only. From its shader cache Mesa hands
        // back the shaders compiled under the real version and refuses only to link them; with
        // the cache off the compiler names the version, as this run asks.
        {"openGlTooOld", allBuilds,
         [](FaultSetup& s) {
             s.setEnv("MESA_GL_VERSION_OVERRIDE", "2.1");
             s.setEnv("MESA_GLSL_VERSION_OVERRIDE", "120");
             s.setEnv("MESA_SHADER_CACHE_DISABLE", "true");
         },
         Outcome::Box, {"Examples/Instancing/HWBasic/Cube", "GLSL 1.50 is not supported"}},
        {"meshCutToItsHeader", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) { return MeshBytes::header(mesh); });
         },
         Outcome::Box, {"Cube_d.mesh", "only its header"}},
        {"meshWithoutSubMesh", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) {
                 return MeshBytes::withoutSubMesh(mesh);
             });
         },
         Outcome::Box, {"Cube_d.mesh", "no sub-mesh"}},
        {"meshNamesMissingSkeleton", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) {
                 return MeshBytes::linkingSkeleton(mesh, "Nowhere.skeleton");
             });
         },
         Outcome::Box, {"Cube_d.mesh", "Nowhere.skeleton"}},
        {"meshCutInHalf", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) { return mesh.substr(0, mesh.size() / 2); });
         },
         Outcome::Box, {"Cube_d.mesh", "cut short"}},
        {"meshBoundsOutOfOrder", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) {
                 return MeshBytes::withBounds(mesh, {1, 1, 1, -1, -1, -1, 2});
             });
         },
         Outcome::Box, {"Cube_d.mesh", "minimum corner lies above the maximum corner"}},
        {"meshBoundsNotFinite", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeMeshFile, [](std::string mesh) {
                 const float nan = std::numeric_limits<float>::quiet_NaN();
                 return MeshBytes::withBounds(mesh, {nan, -1, -1, 1, 1, 1, 2});
             });
         },
         Outcome::Box, {"Cube_d.mesh", "not all finite numbers"}},
        // The engine's reader takes the missing texels for zeros and draws the cubes black.
        {"textureCutShort", allBuilds,
         [](FaultSetup& s) {
             editMedia(s, cubeTexture, [](std::string texture) { return texture.substr(0, 5000); });
         },
         Outcome::Box, {"KestrinCube.dds", "is cut short", "128 x 128 texels"}},
        // A second group repeats the media folders without the programs and textures: its copy of
        // the cube's material, which the batches take with the mesh from that group, drew every
        // cube at the origin through the fixed-function stand-in, a frame the driver was still
        // rasterising half a minute after the box was dismissed.
        {"secondGroupRepeatsLocations", allBuilds,
         [](FaultSetup& s) {
             s.directory.writeFile("resources.cfg", s.directory.readFile("resources.cfg") +
                                                        "[Extra]\nFileSystem=media/materials\n"
                                                        "FileSystem=media/meshes\n"
                                                        "FileSystem=media/overlays\n");
         },
         Outcome::Box,
         {"KestrinCube.dds", "material Examples/Instancing/HWBasic/Cube", "group 'Extra'"}},
        // Where the engine reads a media file, a pipe would block it and a device never end.
        {"materialScriptIsAPipe", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { mediaFileReplaced(s, "materials/HWBasicCube.material", makePipe); },
         Outcome::Box,
         {"media/materials/HWBasicCube.material is not a regular file (a FIFO)", "media/materials"}},
        {"meshIsAPipe", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { mediaFileReplaced(s, cubeMeshFile, makePipe); }, Outcome::Box,
         {"media/meshes/Cube_d.mesh is not a regular file (a FIFO)", "media/meshes"}},
        {"materialScriptLinksToEndlessDevice", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             mediaFileReplaced(s, "materials/HWBasicCube.material",
                               [](const std::string& path) { fs::create_symlink("/dev/zero", path); });
         },
         Outcome::Box,
         {"media/materials/HWBasicCube.material is not a regular file (a link to a character device)"}},

        // --- screenshots and input
        // Entries already named screenshot_1.png, whatever they are, keep their name and content.
        {"writeOnlyScreenshot", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             s.asOrdinaryUser();
             ownedByNobody(s, "screenshot_1.png", fs::perms::owner_write);
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) { expectPermissions(s, "screenshot_1.png", fs::perms::owner_write); }},
        {"unreadableScreenshot", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             s.asOrdinaryUser();
             ownedByNobody(s, "screenshot_1.png", fs::perms::none);
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) { expectPermissions(s, "screenshot_1.png", fs::perms::none); }},
        {"folderNamedScreenshot", {"kestrin_v1_static"},
         [](FaultSetup& s) { fs::create_directory(s.path("screenshot_1.png")); }, Outcome::Runs, {},
         Trigger::Screenshot, "screenshot_2.png"},
        // A link is never written through, whether its target exists or not.
        {"danglingScreenshotLink", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("elsewhere"));
             fs::create_symlink("elsewhere/picture.png", s.path("screenshot_1.png"));
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) {
             EXPECT_TRUE(fs::is_empty(s.path("elsewhere"))) << "the link's target was created";
         }},
        {"screenshotLinkToAFile", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             fs::create_directory(s.path("elsewhere"));
             s.directory.writeFile("elsewhere/picture.png", "an earlier picture");
             fs::create_symlink("elsewhere/picture.png", s.path("screenshot_1.png"));
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png",
         [](const FaultSetup& s) {
             EXPECT_EQ(s.directory.readFile("elsewhere/picture.png"), "an earlier picture");
         }},
        // Room for the engine's log (about 22 KiB up to the first frame) but not for the picture
        // (about 280 KiB): the box names the file, and no part of it is left.
        {"diskFullForScreenshot", {"kestrin_v2_static"},
         [](FaultSetup& s) { s.limitFileSize(64 * 1024); }, Outcome::Box,
         {"screenshot_1.png", "File too large"}, Trigger::Screenshot},
        // File systems without hard links (FAT, exFAT, many FUSE and network mounts) publish
        // through a rename that refuses to replace, and without that by writing the new name.
        {"screenshotWithoutHardLinks", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { refusePublishing(s, "EPERM"); }, Outcome::Runs, {},
         Trigger::Screenshot, "screenshot_1.png"},
        {"screenshotWithoutLinksOrRenames", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) { refusePublishing(s, "ENOTSUP", "EINVAL"); }, Outcome::Runs, {},
         Trigger::Screenshot, "screenshot_1.png"},
        // Each way of publishing leaves a name taken meanwhile as it is and moves on.
        {"screenshotNameTakenMeanwhile", {"kestrin_v1_static"}, nameTakenMeanwhile, Outcome::Runs,
         {}, Trigger::Screenshot, "screenshot_2.png", expectTakenNameKept},
        {"screenshotNameTakenWithoutHardLinks", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             nameTakenMeanwhile(s);
             refusePublishing(s, "ENOSYS");
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png", expectTakenNameKept},
        {"screenshotNameTakenWithoutLinksOrRenames", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) {
             nameTakenMeanwhile(s);
             refusePublishing(s, "EPERM", "ENOSYS");
         },
         Outcome::Runs, {}, Trigger::Screenshot, "screenshot_2.png", expectTakenNameKept},
        // Written in place, the picture meets a full disk: the half-written file goes again.
        {"diskFullWritingScreenshotInPlace", {"kestrin_v2_dynamic"},
         [](FaultSetup& s) {
             refusePublishing(s, "EPERM", "EINVAL");
             s.setEnv("KESTRIN_FILL_DISK_ON_REFUSAL", std::to_string(128 * 1024));
         },
         Outcome::Box, {"screenshot_1.png", "File too large"}, Trigger::Screenshot},
        // A failure that is no lack of support ends the program, naming the file.
        {"screenshotLinkFails", {"kestrin_v1_static"},
         [](FaultSetup& s) { refusePublishing(s, "EIO"); }, Outcome::Box,
         {"screenshot_1.png", "Input/output error"}, Trigger::Screenshot},
        // A run that ended mid-screenshot left its hidden partial files; the next start-up removes
        // those and only those.
        {"abandonedScreenshotParts", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             for (const std::string name : {".screenshot_1.png.0.part", ".screenshot_12.png.3.part"})
             {
                 s.directory.writeFile(name, "half a picture");
                 s.expectRemoved(name);
             }
             for (const std::string name :
                  {".screenshot_1.png.x.part", ".screenshot_01.png.0.part", ".picture_1.png.0.part",
                   ".screenshot_1.png.0.part.keep", "screenshot_1.png.0.part", ".screenshot_.png.0.part"})
                 s.directory.writeFile(name, "not the program's");
             fs::create_directory(s.path(".screenshot_2.png.0.part"));
             fs::create_symlink("screenshot_1.png.0.part", s.path(".screenshot_3.png.0.part"));
         },
         Outcome::Runs, {}},

        // --- process state, resource limits and signals
        // Closed, descriptors 0 to 2 were taken by the log and the X connection, and the engine's
        // log echo went into the X protocol stream. Nothing is captured: the box and the code
        // are what a caller sees.
        {"standardStreamsClosed", {"kestrin_v1_dynamic"},
         [](FaultSetup& s) { s.closeStandardStreams(); }, Outcome::Runs, {}},
        {"standardStreamsClosedAtFailure", allBuilds,
         [](FaultSetup& s) {
             s.closeStandardStreams();
             missingLocation(s);
         },
         Outcome::Box, {}},
        // Without /dev/null the closed descriptors are held by the root folder, on which every
        // read and write fails, rather than left to the log and the X connection.
        {"standardStreamsClosedWithoutDevNull", {"kestrin_v2_static"},
         [](FaultSetup& s) {
             requireRoot("the case runs the program in a mount namespace with an empty /dev");
             s.closeStandardStreams();
             s.withoutDevices();
         },
         Outcome::Runs, {}},
        // ulimit -f of one block: the log stops at 1 KiB; SIGXFSZ would have ended the program.
        {"logAtFileSizeLimit", allBuilds, [](FaultSetup& s) { s.limitFileSize(1024); },
         Outcome::Box, {"Ogre.log", "file-size limit of 1024 bytes", "File too large"}},
        // ulimit -f 0: no file takes a byte, the captures of standard output and error included,
        // so the box and the code are all there is to check; the box's text reaches its helper
        // all the same.
        {"boxAtFileSizeLimitOfZero", {"kestrin_v1_dynamic", "kestrin_v2_static"},
         [](FaultSetup& s) {
             s.limitFileSize(0);
             missingLocation(s);
         },
         Outcome::Box, {}},
        {"outOfMemory", allBuilds, textureBeyondAddressLimit, Outcome::Box,
         {"out of memory while building the scene"}},
        signalAtBox("terminatedAtBox", "kestrin_v2_dynamic", SIGTERM),
        signalAtBox("interruptedAtBox", "kestrin_v1_static", SIGINT),
        signalAtBox("hungUpAtBox", "kestrin_v2_static", SIGHUP),

        // --- commands faster than their cooldowns
        // Rolling cubes whose faces turned edge-on under anisotropic filtering once held one frame
        // for minutes, and Q went unread; after the burst the program must still quit.
        {"commandBurstWhileRolling", {"kestrin_v1_dynamic", "kestrin_v2_dynamic"},
         [](FaultSetup&) {}, Outcome::Runs, {}, Trigger::CommandBurst},
    };

    // --- the harness -----------------------------------------------------------------------------

    struct FaultRun
    {
        const FaultCase* fault;
        std::string program;
    };

    void PrintTo(const FaultRun& r, std::ostream* out) { *out << r.fault->name << " in " << r.program; }

    std::vector<FaultRun> faultRuns()
    {
        std::vector<FaultRun> runs;
        for (const FaultCase& fault : faultCases)
            for (const std::string& program : fault.programs)
                runs.push_back({&fault, program});
        return runs;
    }

    // Far beyond the half second a dismissed box's program takes to end, and below the half
    // minute that a frame left in the driver once held it.
    const std::chrono::seconds endAfterBox(10);

    // Whether the process ignores SIGXFSZ, as its mask in /proc says.
    bool ignoresFileSizeSignal(pid_t process)
    {
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigIgn:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGXFSZ - 1)) & 1;
        return false;
    }

    // Whether the process holds a file of that name open.
    bool holdsOpen(pid_t process, const std::string& name)
    {
        std::error_code error;
        for (const fs::directory_entry& descriptor :
             fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error))
            if (fs::read_symlink(descriptor.path(), error).filename() == name)
                return true;
        return false;
    }

    bool isScreenshotName(const std::string& name)
    {
        static const std::regex pattern("screenshot_[1-9][0-9]*\\.png");
        return std::regex_match(name, pattern);
    }

    class FaultMatrix : public EndToEnd, public testing::WithParamInterface<FaultRun>
    {
    protected:
        const FaultCase& fault() const { return *GetParam().fault; }

        void expectMessage(const std::string& error) const
        {
            EXPECT_EQ(occurrences(error, boxCaption), 1u) << error;
            const std::size_t caption = error.find(boxCaption);
            for (const std::string& part : fault().message)
                EXPECT_NE(error.find(part, caption), std::string::npos)
                    << "the message does not name " << part << ":\n" << error;
        }

        // With its standard streams closed, or under a file-size limit of 0 that leaves their
        // captures empty, the program's text goes nowhere: the box and the exit code are all
        // there is to check.
        bool textCaptured = true;

        void expectBox(ProgramRun& run)
        {
            unsigned long box = 0;
            if (fault().trigger == Trigger::Screenshot)
            {
                const unsigned long window = waitUntilRendering(run);
                ASSERT_NE(window, 0u) << whyNotRendering(run);
                holdKeyUntil(run, window, screenshotKey, "the error box after " + screenshotKey,
                             [&] { return (box = desktop.findWindow(boxCaption)); });
            }
            else
                box = waitForMessageBox(run);
            ASSERT_NE(box, 0u) << "no message box; exit code " << run.waitForExit() << "\n"
                               << run.standardError();

            const Rect shown = desktop.geometry(box);
            EXPECT_GE(shown.left, 0) << "the box starts off the screen";
            EXPECT_LE(shown.left + shown.width, desktop.screenWidth()) << "the box ends off the screen";
            EXPECT_FALSE(desktop.keyboardGrabbedElsewhere())
                << "the keyboard is still grabbed while the message box is shown";
            if (textCaptured)
                expectMessage(run.standardError());
            // The program catches SIGXFSZ; what it starts must not inherit the signal ignored,
            // nor the program's files.
            for (const pid_t child : run.children())
            {
                EXPECT_FALSE(ignoresFileSizeSignal(child))
                    << "the program's child " << child << " ignores SIGXFSZ";
                EXPECT_FALSE(holdsOpen(child, "Ogre.log"))
                    << "the program's child " << child << " holds the engine's log open";
            }

            ASSERT_TRUE(dismiss(box));
            const std::optional<int> code = run.waitForExitWithin(endAfterBox);
            ASSERT_TRUE(code) << "the program still runs " << endAfterBox.count()
                              << " s after its box was dismissed";
            EXPECT_EQ(*code, 1);
            if (textCaptured)
            {
                EXPECT_EQ(occurrences(run.standardError(), boxCaption), 1u) << "a second message";
            }
        }

        void expectEndedAtBox(ProgramRun& run)
        {
            ASSERT_NE(waitForMessageBox(run), 0u) << "no message box; exit code "
                                                  << run.waitForExit() << "\n"
                                                  << run.standardError();
            expectMessage(run.standardError());
            run.sendSignal(fault().signal);
            EXPECT_EQ(run.waitForExit(), 128 + fault().signal) << run.standardError();
            // The X server drops the box's window once the process that showed it is gone.
            EXPECT_TRUE(boxGoneWithin(endAfterBox)) << "the box still shows " << endAfterBox.count()
                                                    << " s after its program ended";
        }

        bool boxGoneWithin(std::chrono::seconds limit)
        {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (desktop.findWindow(boxCaption))
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        }

        void expectRuns(ProgramRun& run)
        {
            const unsigned long window = waitUntilRendering(run);
            ASSERT_NE(window, 0u) << whyNotRendering(run);
            if (fault().trigger == Trigger::Screenshot)
            {
                const std::string name = fault().expectedScreenshot;
                EXPECT_TRUE(takeScreenshot(run, window, name)) << "no readable " << name;
            }
            if (fault().trigger == Trigger::CommandBurst)
            {
                EXPECT_TRUE(pressCommandBurst(window));
            }
            EXPECT_EQ(quit(run, window, "q"), 0) << run.standardError();
            EXPECT_EQ(run.standardError().find(boxCaption), std::string::npos) << run.standardError();
            // A warning it gave on the way: on standard error and in the engine's log.
            for (const std::string& part : fault().message)
            {
                EXPECT_NE(run.standardError().find(part), std::string::npos)
                    << "standard error does not name " << part << ":\n" << run.standardError();
                EXPECT_NE(run.engineLog().find(part), std::string::npos)
                    << "Ogre.log does not name " << part;
            }
        }

        // What was there before is unchanged, and nothing new is left but complete screenshots.
        void expectDirectoryIntact(const std::map<std::string, std::string>& before,
                                   const std::vector<std::string>& writtenByOthers) const
        {
            const std::map<std::string, std::string> after = directoryEntries(directory.path());
            for (const auto& [name, entry] : before)
            {
                const auto found = after.find(name);
                EXPECT_TRUE(found != after.end() && found->second == entry) << name << " changed";
            }
            for (const auto& [name, entry] : after)
            {
                if (before.count(name) ||
                    std::count(writtenByOthers.begin(), writtenByOthers.end(), name))
                    continue;
                const std::string path = directory.path() + "/" + name;
                EXPECT_TRUE(isScreenshotName(name) &&
                            fs::symlink_status(path).type() == fs::file_type::regular &&
                            readPng(path))
                    << name << " was left behind";
            }
        }
    };

    TEST_P(FaultMatrix, EndsAsExpectedAndLeavesNoDamage)
    {
        FaultSetup setup(directory);
        fault().prepare(setup);
        if (IsSkipped() || HasFatalFailure())
            return;
        if (KESTRIN_SANITIZED && setup.options.addressSpaceLimit)
            GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory at start and cannot "
                            "run under an address-space limit";
        textCaptured = !setup.options.closeStandardStreams && setup.options.fileSizeLimit != 0u;
        std::map<std::string, std::string> before = directoryEntries(directory.path());
        for (const std::string& name : setup.removed)
            before.erase(name);

        auto run = start(GetParam().program, setup.options);
        switch (fault().outcome)
        {
        case Outcome::Box:
            expectBox(*run);
            break;
        case Outcome::NoDisplayReport:
            EXPECT_EQ(run->waitForExit(), 1) << run->standardError();
            expectMessage(run->standardError());
            break;
        case Outcome::Runs:
            expectRuns(*run);
            break;
        case Outcome::EndedAtBox:
            expectEndedAtBox(*run);
            break;
        }
        if (run->running())
            return;
        expectDirectoryIntact(before, setup.writtenByOthers);
        for (const std::string& name : setup.removed)
            EXPECT_FALSE(fs::exists(fs::symlink_status(setup.path(name)))) << name << " was kept";
        if (fault().check)
            fault().check(setup);
    }

    INSTANTIATE_TEST_SUITE_P(Cases, FaultMatrix, testing::ValuesIn(faultRuns()),
                             [](const testing::TestParamInfo<FaultRun>& info) {
                                 return std::string(info.param.fault->name) + "_" +
                                        info.param.program.substr(std::string("kestrin_").size());
                             });
}
