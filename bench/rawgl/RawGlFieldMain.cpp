// The cube field on OpenGL alone, no engine: the floor against which the engine's own cost shows.
// The same mesh file, texture file and GLSL programs as basic hardware instancing, the same
// window size (the saved ogre.cfg's, or --window), view, light, spacing and scale. Every frame
// does what the engine's frame must for the same picture: every cube's roll and world matrix
// (one radian per second of frame time, or the fixed --step) when the cubes roll, and every
// cube's bounding sphere against the view frustum, as the engine culls each instance. The seen
// cubes are drawn on one of two floors: their 3x4 world matrices as per-instance attributes
// uv1..uv3 in one glDrawElementsInstanced, or their vertices transformed on the CPU into one
// buffer drawn by one glDrawElements, as static geometry draws. SDL2 makes the window and the
// context. Runs from a copy of the stage directory, like the benchmark programs, and writes a
// record of the same shape. Code 2 for a bad command line, 1 for any other failure.
//
//   kestrin_raw_gl [--side N] [--static] [--warmup N] [--frames N] [--step SECONDS]
//                  [--floor instanced|pretransformed] [--view fixed|whole|partial] [--share S]
//                  [--window WxH] [--json FILE] [--screenshot FILE.png] [--help]
#include "FieldLayout.h"
#include "rawgl/CubeMeshFile.h"
#include "rawgl/DdsTexture.h"
#include "rawgl/MediaFile.h"
#include "rawgl/RawGlField.h"
#include "rawgl/RawGlScene.h"
#include "rawgl/RawGlScreenshot.h"
#include "rawgl/SavedVideoMode.h"
#include "rawgl/SdlGlWindow.h"
#include "records/FrameStatistics.h"
#include "records/OutputFiles.h"
#include "records/RunRecord.h"
#include "run/CommonOptions.h"
#include "run/MeasuredRun.h"
#include "run/ProgramMain.h"

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Json = nlohmann::ordered_json;

    struct Options : CommonOptions
    {
        bool still = false;
        Floor floor = Floor::Instanced;
    };

    const char* floorName(Floor floor)
    {
        return floor == Floor::Instanced ? "instanced" : "pretransformed";
    }

    OptionTable rawGlOptionTable(Options& options)
    {
        OptionTable table{
            {"--static", "", "the cubes never move (default: every cube rolls every frame)",
             [&options](const std::string&) { options.still = true; }},
            {"--floor", "instanced|pretransformed",
             "instanced: one instanced draw of the seen cubes (default);\n"
             "pretransformed: their vertices transformed into one buffer",
             [&options](const std::string& value) {
                 if (value != floorName(Floor::Instanced) && value != floorName(Floor::Pretransformed))
                     throw UsageError("--floor takes instanced or pretransformed, not '" + value + "'");
                 options.floor = value == floorName(Floor::Instanced) ? Floor::Instanced : Floor::Pretransformed;
             }}};
        const OptionTable common = commonOptionTable(options);
        table.insert(table.end(), common.begin(), common.end());
        return table;
    }

    Options parse(const std::vector<std::string>& arguments)
    {
        Options options;
        options.helpRequested = parseCommandLine(arguments, rawGlOptionTable(options));
        if (options.still && options.frameStep > 0)
            throw UsageError("--step needs rolling cubes: with --static they never move");
        checkCommonOptions(options);
        return options;
    }

    std::string usage(const std::string& program)
    {
        Options options;
        return usageText(program,
                         "The stress test's field on OpenGL alone, no engine: the floor under the engine's rows.\n"
                         "Runs from a copy of the stage directory (ogre.cfg for the window's size, media).\n",
                         rawGlOptionTable(options));
    }

    Json makeRecord(const Options& options, const CubeField& field, const MeasuredRun& measured,
                    const StartupSplit& startup, double ownMs, const RawGlField& drawing, const Json& view)
    {
        const double ownPerFrame = ownMs / double(measured.frameMs.size());
        const double meanMs = summariseFrames(measured.frameMs).mean;
        Json record{
            {"kind", "raw_gl_record"},
            {"schema_version", 1},
            {"variant", options.still ? "raw_gl_static" : "raw_gl_dynamic"},
            {"label", "raw-gl"},
            {"field",
             {{"side", options.side},
              {"cubes", field.cubes()},
              {"technique", "raw-gl"},
              {"material", "HWBasicCube.vert, HWBasicCube.frag"},
              {"instances_per_batch", field.visibleCubes()},
              {"drawn_cubes", field.visibleCubes()},
              {"batches", 1},
              {"cubes_roll", !options.still},
              {"frame_step_s", options.frameStep > 0 ? Json(options.frameStep) : Json(nullptr)}}},
            {"floor", floorName(options.floor)},
            {"render_system", "none: OpenGL through SDL2"},
            {"gl_renderer", drawing.renderer()},
            // The roll, the culling and the upload of the seen cubes: all this program does beside
            // drawing.
            {"own_work",
             {{"per_frame_ms", roundedMs(ownPerFrame)}, {"share", std::round(ownPerFrame / meanMs * 1e4) / 1e4}}},
        };
        record.update(commonFigures(measured, startup));
        record.update(view);
        return record;
    }

    void run(const Options& options, StartupSplit& startup)
    {
        const WindowSize size = options.views.window ? *options.views.window : savedVideoMode("ogre.cfg");
        const SdlGlWindow gl("Kestrin raw GL field", size.width, size.height);
        SDL_GL_SetSwapInterval(0);
        startup.endStage("window");

        const CubeMesh mesh = readCubeMesh("media/meshes/Cube_d.mesh");
        const std::vector<TextureLevel> texture = readDdsTexture("media/textures/KestrinCube.dds");
        const FieldView view = makeFieldView(options.views.view, options.side, size.width, size.height);
        const Matrix viewProj = view.viewProjection();
        const Frustum frustum(viewProj);
        CubeField field(options.side);
        RawGlField drawing(mesh, texture, readMediaFile("media/programs/HWBasicCube.vert"),
                           readMediaFile("media/programs/HWBasicCube.frag"), options.floor);
        // A directional light's position is the unit vector against its direction, w = 0.
        const std::array<float, 3>& along = FieldLayout::lightDirection;
        const float toLight = -1.0f / std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
        const float lightPosition[4] = {along[0] * toLight, along[1] * toLight, along[2] * toLight, 0};
        const float white[4] = {1, 1, 1, 1};
        const float ambient = FieldLayout::ambientGrey;
        const float ambientColour[4] = {ambient, ambient, ambient, 1};
        drawing.setScene(viewProj.data(), lightPosition, white, ambientColour);
        startup.endStage("field");

        double ownMs = 0;
        bool measuring = false;
        long drawn = 0;
        BenchClock::time_point last = BenchClock::now();
        auto frame = [&] {
            const BenchClock::time_point begins = BenchClock::now();
            if (!options.still)
            {
                const double seconds = options.frameStep > 0 ? options.frameStep : msBetween(last, begins) / 1000;
                field.roll(float(seconds));
            }
            const bool seenChanged = field.cull(frustum);
            // Still cubes' matrices, or their pre-transformed geometry, stand until other cubes come
            // into view, as the engine keeps a still field's buffers.
            if (!options.still || seenChanged || drawn == 0)
                drawing.upload(field.visibleMatrices());
            ++drawn;
            if (measuring)
                ownMs += msBetween(begins, BenchClock::now());
            last = begins;
            drawing.draw(FieldLayout::backgroundGrey);
            SDL_GL_SwapWindow(gl.window());
            SDL_Event event;
            while (SDL_PollEvent(&event))
                if (event.type == SDL_QUIT)
                    throw std::runtime_error("the window was closed before the frames were done");
        };
        const MeasuredRun measured =
            measureRun(startup, {options.warmupFrames, options.measuredFrames}, frame, [&] { measuring = true; });
        if (!options.screenshotPath.empty())
            writeScreenshot(options.screenshotPath, size.width, size.height);

        const Json record =
            makeRecord(options, field, measured, startup, ownMs, drawing,
                       viewFigures(view, cubesInView(view, options.side), long(drawing.cubesDrawn()),
                                   drawing.triangles(), drawing.batches(), size.width, size.height));
        std::cout << "raw-gl (" << floorName(options.floor) << ", " << viewName(view.kind) << " view): " << options.side
                  << " x " << options.side << " cubes, " << (options.still ? "nothing moves" : "every cube rolls")
                  << ", " << field.visibleCubes() << " in view; median frame "
                  << record["frame_ms"]["median"].get<double>() << " ms, start-up "
                  << record["startup_ms"]["exec_to_first_frame"].get<double>() << " ms\n";
        if (!options.jsonPath.empty())
            publishOutput("the record", options.jsonPath, record.dump(1) + "\n");
    }
}

int main(int argc, char** argv)
{
    Options options;
    return runBenchProgram(
        argc, argv, usage,
        [&](const std::vector<std::string>& arguments) {
            options = parse(arguments);
            return options.helpRequested;
        },
        [&](StartupSplit& startup) { run(options, startup); });
}
