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
#include "BenchClock.h"
#include "CubeMeshFile.h"
#include "DdsTexture.h"
#include "FieldLayout.h"
#include "FrameStatistics.h"
#include "KeyboardFocus.h"
#include "MediaFile.h"
#include "OutputFiles.h"
#include "ProcessFacts.h"
#include "RawGlField.h"
#include "RawGlScene.h"
#include "RunRecord.h"
#include "RawGlScreenshot.h"
#include "SavedVideoMode.h"
#include "StartClock.h"
#include "ViewOptions.h"

#include <SDL2/SDL.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Json = nlohmann::ordered_json;

    struct Options
    {
        int side = 250;
        bool still = false;
        int warmup = 30;
        int frames = 300;
        double step = 0;
        Floor floor = Floor::Instanced;
        ViewOptions views;
        std::string json, screenshot;
        bool help = false;
    };

    const char* floorName(Floor floor)
    {
        return floor == Floor::Instanced ? "instanced" : "pretransformed";
    }

    struct UsageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    int count(const std::string& option, const std::string& text, int least, int most)
    {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || value < least || value > most)
            throw UsageError(option + " needs a whole number from " + std::to_string(least) + " to " +
                             std::to_string(most) + ", not '" + text + "'");
        return int(value);
    }

    std::string outputOption(const std::string& option, const std::string& value)
    {
        try
        {
            return outputPath(option, value);
        }
        catch (const OutputRefused& e)
        {
            throw UsageError(e.what());
        }
    }

    Options parse(int argc, char** argv)
    {
        Options options;
        for (int i = 1; i < argc; ++i)
        {
            const std::string option = argv[i];
            if (option == "--help" || option == "-h")
            {
                options.help = true;
                return options;
            }
            if (option == "--static")
            {
                options.still = true;
                continue;
            }
            if (i + 1 == argc)
                throw UsageError(option + " needs a value");
            const std::string value = argv[++i];
            try
            {
                if (options.views.take(option, value))
                    continue;
            }
            catch (const ViewOptionError& e)
            {
                throw UsageError(e.what());
            }
            if (option == "--side")
                options.side = count(option, value, 1, 1000);
            else if (option == "--warmup")
                options.warmup = count(option, value, 0, 1000000);
            else if (option == "--frames")
                options.frames = count(option, value, 1, 1000000);
            else if (option == "--step")
            {
                char* end = nullptr;
                options.step = std::strtod(value.c_str(), &end);
                if (*end || !(options.step > 0))
                    throw UsageError("--step needs seconds above 0, not '" + value + "'");
            }
            else if (option == "--floor")
            {
                if (value != floorName(Floor::Instanced) && value != floorName(Floor::Pretransformed))
                    throw UsageError("--floor takes instanced or pretransformed, not '" + value + "'");
                options.floor = value == floorName(Floor::Instanced) ? Floor::Instanced : Floor::Pretransformed;
            }
            else if (option == "--json")
                options.json = outputOption(option, value);
            else if (option == "--screenshot")
                options.screenshot = outputOption(option, value);
            else
                throw UsageError("unknown option '" + option + "'");
        }
        if (options.still && options.step > 0)
            throw UsageError("--step needs rolling cubes: with --static they never move");
        try
        {
            options.views.check();
            checkOutputFiles(options.json, options.screenshot);
        }
        catch (const ViewOptionError& e)
        {
            throw UsageError(e.what());
        }
        catch (const OutputRefused& e)
        {
            throw UsageError(e.what());
        }
        return options;
    }

    std::string usage(const char* program)
    {
        return std::string("usage: ") + program +
               " [--side N] [--static] [--warmup N] [--frames N] [--step SECONDS]\n"
               "       [--floor instanced|pretransformed] [--view fixed|whole|partial] [--share S]\n"
               "       [--window WxH] [--json FILE] [--screenshot FILE.png] [--help]\n"
               "  --floor NAME       instanced: one instanced draw of the seen cubes (default);\n"
               "                     pretransformed: their vertices transformed into one buffer\n" +
               viewUsage;
    }

    Json makeRecord(const Options& options, const CubeField& field, const std::vector<double>& frameMs,
                    double ownMs, const Json& startup, const RawGlField& drawing, const Json& view)
    {
        const double ownPerFrame = ownMs / double(frameMs.size());
        const double meanMs = summariseFrames(frameMs).mean;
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
              {"frame_step_s", options.step > 0 ? Json(options.step) : Json(nullptr)}}},
            {"floor", floorName(options.floor)},
            {"render_system", "none: OpenGL through SDL2"},
            {"gl_renderer", drawing.renderer()},
            {"frames", {{"warmup", options.warmup}, {"measured", frameMs.size()}}},
            {"startup_ms", startup},
            // The roll, the culling and the upload of the seen cubes: all this program does beside
            // drawing.
            {"own_work",
             {{"per_frame_ms", roundedMs(ownPerFrame)}, {"share", std::round(ownPerFrame / meanMs * 1e4) / 1e4}}},
            {"peak_rss_kb", ProcessFacts::peakRssKb()},
        };
        // The figures every benchmark program's record has alike.
        record.update(affinityFigures());
        record.update(frameFigures(frameMs));
        record.update(view);
        return record;
    }

    int run(const Options& options, BenchClock::time_point mainEntered, const ProcessStart& start)
    {
        const WindowSize size = options.views.window ? *options.views.window : savedVideoMode("ogre.cfg");
        // SDL's own handlers turn SIGINT and SIGTERM into a quit event that only a drawn frame
        // reads; with the default actions a signal ends the program wherever it is.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            throw std::runtime_error(std::string("SDL cannot start its video: ") + SDL_GetError());
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window =
            createWindowGivingFocusBack("Kestrin raw GL field", size.width, size.height, SDL_WINDOW_OPENGL);
        if (!window)
            throw std::runtime_error(std::string("SDL cannot make the window: ") + SDL_GetError());
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context)
            throw std::runtime_error(std::string("no OpenGL 3.2 core context: ") + SDL_GetError());
        SDL_GL_SetSwapInterval(0);
        const BenchClock::time_point windowMade = BenchClock::now();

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
        const BenchClock::time_point fieldBuilt = BenchClock::now();

        double ownMs = 0;
        long drawn = 0;
        BenchClock::time_point last = BenchClock::now();
        auto frame = [&](bool measured) {
            const BenchClock::time_point begins = BenchClock::now();
            if (!options.still)
            {
                const double seconds = options.step > 0 ? options.step : msBetween(last, begins) / 1000;
                field.roll(float(seconds));
            }
            const bool seenChanged = field.cull(frustum);
            // Still cubes' matrices, or their pre-transformed geometry, stand until other cubes come
            // into view, as the engine keeps a still field's buffers.
            if (!options.still || seenChanged || drawn == 0)
                drawing.upload(field.visibleMatrices());
            ++drawn;
            if (measured)
                ownMs += msBetween(begins, BenchClock::now());
            last = begins;
            drawing.draw(FieldLayout::backgroundGrey);
            SDL_GL_SwapWindow(window);
            SDL_Event event;
            while (SDL_PollEvent(&event))
                if (event.type == SDL_QUIT)
                    throw std::runtime_error("the window was closed before the frames were done");
        };
        frame(false);
        const BenchClock::time_point firstFrameDone = BenchClock::now();
        for (int i = 0; i < options.warmup; ++i)
            frame(false);
        std::vector<double> frameMs;
        for (int i = 0; i < options.frames; ++i)
        {
            const BenchClock::time_point begins = BenchClock::now();
            frame(true);
            frameMs.push_back(msBetween(begins, BenchClock::now()));
        }
        if (!options.screenshot.empty())
            writeScreenshot(options.screenshot, size.width, size.height);

        const double windowMs = msBetween(mainEntered, windowMade);
        const Json startup{{"exec_to_first_frame", roundedMs(msBetween(start.at, firstFrameDone))},
                           {"process_start", roundedMs(msBetween(start.at, mainEntered))},
                           {"window", roundedMs(windowMs)},
                           {"field", roundedMs(msBetween(windowMade, fieldBuilt))},
                           {"first_frame", roundedMs(msBetween(fieldBuilt, firstFrameDone))},
                           {"clock_starts_at", start.source}};
        const Json record =
            makeRecord(options, field, frameMs, ownMs, startup, drawing,
                       viewFigures(view, cubesInView(view, options.side), long(drawing.cubesDrawn()),
                                   drawing.triangles(), drawing.batches(), size.width, size.height));
        std::cout << "raw-gl (" << floorName(options.floor) << ", " << viewName(view.kind) << " view): " << options.side
                  << " x " << options.side << " cubes, " << (options.still ? "nothing moves" : "every cube rolls")
                  << ", " << field.visibleCubes() << " in view; median frame "
                  << record["frame_ms"]["median"].get<double>() << " ms, start-up "
                  << startup["exec_to_first_frame"].get<double>() << " ms\n";
        if (!options.json.empty())
            publishOutput("the record", options.json, record.dump(1) + "\n");
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 0;
    }
}

int main(int argc, char** argv)
{
    const ProcessStart start = processStart();
    const BenchClock::time_point mainEntered = BenchClock::now();
    Options options;
    try
    {
        options = parse(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], e.what(), usage(argv[0]).c_str());
        return 2;
    }
    if (options.help)
    {
        std::cout << usage(argv[0]);
        return 0;
    }
    try
    {
        return run(options, mainEntered, start);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}
