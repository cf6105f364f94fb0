/*
 * Turns the raw figures of one benchmark run into a JSON record, and that record into a readable
 * report. makeBenchRecord divides the stage totals by the number of measured frames, rounds the
 * results and writes null where a figure is missing; describeRecord then works from the record
 * alone. The key names and the places where null may stand are therefore the contract between the
 * two: a key renamed in one has to be renamed in the other. The small helpers ahead of them hold
 * the rounding and null rules.
 */
#include "BenchRecord.h"

#include "FrameStatistics.h"
#include "SceneMode.h"

#include <OgrePrerequisites.h>

#include <cmath>
#include <cstdio>

namespace
{
    using Json = nlohmann::ordered_json;

    // Microseconds are the finest that these clocks tell apart in a frame.
    double ms(double value)
    {
        // Scaling by 1e4 before rounding keeps four decimals, so 16.66666 becomes 16.6667.
        return std::round(value * 1e4) / 1e4;
    }

    double fps(double value)
    {
        // Rates keep three decimals, one fewer than times: 59.94056 becomes 59.941.
        return std::round(value * 1e3) / 1e3;
    }

    // The engine works its rates out once a second; a shorter run leaves its placeholders (0 and
    // 999), which are no figures at all.
    Json engineRate(const Ogre::RenderTarget::FrameStats& stats, float rate)
    {
        // The test is on bestFPS whichever rate is passed, so average, best and worst turn null
        // together. Testing the rate itself would let the worst rate's placeholder of 999 through
        // as a figure.
        return stats.bestFPS > 0 ? Json(fps(rate)) : Json(nullptr);
    }

    Json msOrNull(const std::optional<double>& value)
    {
        // An absent value becomes null rather than 0, which would read as a measured time.
        return value ? Json(ms(*value)) : Json(nullptr);
    }

    Json roundedParts(const Json& parts)
    {
        // Starts as null and becomes an object with the first name assigned, so parts without
        // entries come back as null. The ordered type keeps the names in the order they arrived,
        // and a value that is not a number makes get throw.
        Json rounded;
        for (const auto& [name, value] : parts.items())
            rounded[name] = ms(value.get<double>());
        return rounded;
    }

    std::string format(const char* pattern, double a)
    {
        // The pattern must consume exactly one double. snprintf cuts off a longer result at 63
        // characters and still terminates it.
        char text[64];
        std::snprintf(text, sizeof text, pattern, a);
        return text;
    }

    // The report's counterpart to the nulls in the record: null reads "n/a", anything else gets
    // two decimals, so 16.6667 prints as 16.67.
    std::string msText(const Json& value)
    {
        return value.is_null() ? "n/a" : format("%.2f", value.get<double>());
    }
}

// Builds names such as "v1_static" or "v2_dynamic". The interval tool compares against these exact
// strings to find the matching bare-engine row, so their form can't change here alone.
std::string variantName()
{
    return "v" + std::to_string(KESTRIN_ENGINE_GENERATION) + (staticScene ? "_static" : "_dynamic");
}

// A tuning of '\0' means an untuned run: the label is then the bare variant name and "tuning" is
// null. plainField may be null, but otherwise needs a numeric "total" and only numbers beside it.
// frameMs must hold at least one frame, since its size is the divisor for the stage totals.
Json makeBenchRecord(const BenchFigures& figures, const Json& plainField, char tuning, int cpus)
{
    const StartupTimes& startup = figures.startup;
    const FrameStages& stages = figures.stages;
    const FrameSummary summary = summariseFrames(figures.frameMs);
    const double frames = double(figures.frameMs.size());
    const double frameStarted = stages.frameStarted / frames;
    const double renderingQueued = stages.renderingQueued / frames;
    const double frameEnded = stages.frameEnded / frames;
    const double ownWork = frameStarted + renderingQueued + frameEnded;

    const std::string variant = variantName();
    const std::string label = tuning ? variant + " tuned (" + tuning + "): " + describeTuning(tuning, cpus)
                                     : variant;
    // The ratio stays null without a plain roll, or with one of zero that can't be divided by. A
    // mean roll of 1.5 ms against a plain one of 1.2 ms gives 1.25.
    std::optional<double> plainRoll = figures.plainRollMs;
    Json rollVsPlain = nullptr;
    if (plainRoll && *plainRoll > 0)
        rollVsPlain = std::round(frameStarted / *plainRoll * 1e3) / 1e3;

    // Frames keep the order of frameMs. Only these copies are rounded; the summary is worked out
    // from the unrounded times.
    Json trace = Json::array();
    for (double frame : figures.frameMs)
        trace.push_back(ms(frame));

    // Sums and differences are formed before rounding, so they can differ in the last digit from
    // the same sum over the written parts. "same_steps" leaves out the tuning setup, which the
    // bare engine has no counterpart for. "render" is what remains of the mean frame after the own
    // work, not a measurement: with a mean of 10 ms and 2 ms of own work it is 8, and "share" is
    // 0.2. "roll", "input_and_camera" and "overlay" repeat the three own-work figures under the
    // names of what they do.
    return Json{
        {"variant", variant},
        {"tuning", tuning ? Json(std::string(1, tuning)) : Json(nullptr)},
        {"label", label},
        {"engine",
         {{"version", std::to_string(OGRE_VERSION_MAJOR) + "." + std::to_string(OGRE_VERSION_MINOR) +
                          "." + std::to_string(OGRE_VERSION_PATCH)},
          {"interface", KESTRIN_ENGINE_GENERATION},
          {"v2_interface_on_v1_engine", KESTRIN_ENGINE_GENERATION == 2 && OGRE_VERSION_MAJOR < 2}}},
        {"field",
         {{"side", figures.field.side},
          {"cubes", figures.field.cubes},
          {"technique", figures.field.technique},
          {"material", figures.field.material},
          {"instances_per_batch", std::round(figures.field.instancesPerBatch * 1e3) / 1e3},
          {"batches", figures.field.batches},
          {"cubes_roll", figures.field.cubesRoll},
          {"frame_step_s", figures.field.frameStep > 0 ? Json(figures.field.frameStep) : Json(nullptr)}}},
        {"render_system", figures.renderSystem},
        {"gl_renderer", figures.glRenderer},
        {"cpus", cpus},
        {"frames", {{"warmup", figures.warmupFrames}, {"measured", figures.frameMs.size()}}},
        {"startup_ms",
         {{"exec_to_first_frame", ms(startup.execToFirstFrame)},
          {"process_start", ms(startup.processStart)},
          {"root_and_plugins", ms(startup.rootAndPlugins)},
          {"window", ms(startup.window)},
          {"resources_and_overlay", ms(startup.resourcesAndOverlay)},
          {"field", ms(startup.field)},
          {"first_frame", ms(startup.firstFrame)},
          {"engine_same_steps", plainField.is_null() ? Json(nullptr) : Json(ms(plainField.at("total").get<double>()))},
          {"tuning_setup", ms(startup.tuningSetup)},
          {"same_steps", ms(startup.processStart + startup.rootAndPlugins + startup.window +
                            startup.resourcesAndOverlay + startup.field + startup.firstFrame)},
          {"engine_same_steps_parts", plainField.is_null() ? Json(nullptr) : roundedParts(plainField)}}},
        {"frame_ms",
         {{"mean", ms(summary.mean)},
          {"median", ms(summary.median)},
          {"p95", ms(summary.p95)},
          {"p99", ms(summary.p99)},
          {"max", ms(summary.max)}}},
        {"low_1pct_fps", fps(summary.low1PercentFps)},
        {"frame_trace_ms", trace},
        {"engine_stats",
         {{"avg_fps", engineRate(figures.engineStats, figures.engineStats.avgFPS)},
          {"best_fps", engineRate(figures.engineStats, figures.engineStats.bestFPS)},
          {"worst_fps", engineRate(figures.engineStats, figures.engineStats.worstFPS)},
          {"triangles", figures.engineStats.triangleCount},
          {"batches", figures.engineStats.batchCount}}},
        {"own_work",
         {{"frame_started_ms", ms(frameStarted)},
          {"rendering_queued_ms", ms(renderingQueued)},
          {"frame_ended_ms", ms(frameEnded)},
          {"per_frame_ms", ms(ownWork)},
          {"share", std::round(ownWork / summary.mean * 1e4) / 1e4}}},
        {"frame_stages_ms",
         {{"roll", ms(frameStarted)},
          {"plain_roll", msOrNull(plainRoll)},
          {"render", ms(summary.mean - ownWork)},
          {"scene_and_draw", ms(stages.sceneAndDraw / frames)},
          {"swap", ms(stages.swap / frames)},
          {"input_and_camera", ms(renderingQueued)},
          {"overlay", ms(frameEnded)}}},
        {"roll_vs_plain", rollVsPlain},
        {"process_cpu_ms_per_frame", ms(figures.cpuMsPerFrame)},
        {"peak_rss_kb", figures.peakRssKb},
    };
}

// Expects every key that makeBenchRecord writes: operator[] on a const Json doesn't insert a
// missing one, and looking one up is undefined.
std::string describeRecord(const Json& record)
{
    const Json& engine = record["engine"];
    const Json& startup = record["startup_ms"];
    const Json& frame = record["frame_ms"];
    const Json& own = record["own_work"];
    const Json& stages = record["frame_stages_ms"];
    // Figures that may be null, such as the plain roll or the bare engine's steps, have to go
    // through this; a direct get<double> throws on null.
    auto value = [](const Json& number) { return msText(number); };

    const Json& field = record["field"];
    std::string text = record["label"].get<std::string>() + "\n";
    text += "field: " + std::to_string(field["side"].get<int>()) + " x " +
            std::to_string(field["side"].get<int>()) + " cubes, " + field["technique"].get<std::string>() +
            ", " + std::to_string(field["batches"].get<long>()) + " batches, " +
            (field["cubes_roll"].get<bool>() ? "every cube rolls" : "nothing moves") + "\n";
    text += "engine " + engine["version"].get<std::string>() + ", interface " +
            std::to_string(engine["interface"].get<int>()) +
            (engine["v2_interface_on_v1_engine"].get<bool>() ? " (on the 1.x engine)" : "") + "; " +
            record["render_system"].get<std::string>() + "; " + record["gl_renderer"].get<std::string>() +
            "; " + std::to_string(record["cpus"].get<int>()) + " CPUs\n";
    // The six steps in brackets are the ones that "same_steps" adds up. The tuning setup is in the
    // record but not in this text.
    text += "start-up: " + value(startup["exec_to_first_frame"]) +
            " ms from process start to the first frame (process " + value(startup["process_start"]) +
            ", root and plug-ins " + value(startup["root_and_plugins"]) + ", window " +
            value(startup["window"]) + ", resources and overlay " + value(startup["resources_and_overlay"]) +
            ", field " + value(startup["field"]) + ", first frame " + value(startup["first_frame"]) +
            "); the same steps " + value(startup["same_steps"]) + " ms, on the bare engine " +
            value(startup["engine_same_steps"]) + " ms\n";
    text += "frames: " + std::to_string(record["frames"]["measured"].get<int>()) + " after " +
            std::to_string(record["frames"]["warmup"].get<int>()) + " warm-up; mean " + value(frame["mean"]) +
            " ms, median " + value(frame["median"]) + ", p95 " + value(frame["p95"]) + ", p99 " +
            value(frame["p99"]) + ", max " + value(frame["max"]) + "; 1% low " +
            format("%.1f", record["low_1pct_fps"].get<double>()) + " fps\n";
    // Roll, input and camera, and overlay add up to the own work, while scene and draw and swap
    // lie outside it. A share of 0.2134 prints as "21 %".
    text += "own work " + value(own["per_frame_ms"]) + " ms per frame (" +
            format("%.0f", own["share"].get<double>() * 100) + " %): roll " + value(stages["roll"]) +
            " (plain roll " + value(stages["plain_roll"]) + "), input and camera " +
            value(stages["input_and_camera"]) + ", overlay " + value(stages["overlay"]) +
            "; scene and draw " + value(stages["scene_and_draw"]) + ", swap " + value(stages["swap"]) + "\n";
    text += "process CPU " + value(record["process_cpu_ms_per_frame"]) + " ms per frame; peak RSS " +
            std::to_string(record["peak_rss_kb"].get<long>()) + " kB\n";
    return text;
}
