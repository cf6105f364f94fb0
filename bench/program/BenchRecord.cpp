/*
 * Turns the figures of a finished run into an ordered JSON record, and such a record into a few
 * lines of text. makeBenchRecord averages the summed stage times over the measured frames, writes
 * its own keys and then merges in the figures common to the programs and those of the view.
 * describeRecord works from the record alone, so a key renamed on one side must be renamed on the
 * other. A figure that could not be had is stored as null, which the text helpers print as n/a.
 */
#include "program/BenchRecord.h"

#include "SceneInterface.h"
#include "SceneMode.h"
#include "records/FrameStatistics.h"
#include "records/RunRecord.h"

#include <OgrePrerequisites.h>

#include <cmath>
#include <cstdio>

namespace
{
    using Json = nlohmann::ordered_json;

    // The engine works its rates out once a second; a shorter run leaves its placeholders (0 and
    // 999), which are no figures at all.
    Json engineRate(const Ogre::RenderTarget::FrameStats& stats, float rate)
    {
        // bestFPS decides for each of the three rates, because a worst rate of 999 could not be
        // told from a real one by itself. Real rates keep three decimals: 59.9404 becomes 59940.4,
        // rounds to 59940 and is stored as 59.94.
        return stats.bestFPS > 0 ? Json(std::round(rate * 1e3) / 1e3) : Json(nullptr);
    }

    // The pattern must hold exactly one conversion, for a double; text beyond 63 characters is cut
    // off.
    std::string format(const char* pattern, double a)
    {
        char text[64];
        std::snprintf(text, sizeof text, pattern, a);
        return text;
    }

    // Null has to be caught first, since get<double> throws on it. A value of 16.667 prints as
    // 16.67.
    std::string msText(const Json& value)
    {
        return value.is_null() ? "n/a" : format("%.2f", value.get<double>());
    }

    std::string rollText(const Json& ratio)
    {
        return ratio.is_null() ? "n/a" : format("%.2f x", ratio.get<double>());
    }

    // Starting from an explicit array makes an empty trace come out as [] and not as null.
    Json trace(const std::vector<double>& values)
    {
        Json rounded = Json::array();
        for (double value : values)
            rounded.push_back(roundedMs(value));
        return rounded;
    }

    // What the deliverable's roll is set against, and why there is nothing where there is not.
    Json rollBaseline(const std::optional<RollComparison>& comparison, char tuning)
    {
        // A comparison that holds no frames counts as none, so the medians below always have at
        // least one value to work on. The list of key and value pairs becomes a JSON object.
        if (!comparison || comparison->rollMs.empty())
            return {{"kind", "none"},
                    {"why", tuning ? "a tuned motion replaces the deliverable's roll; its row sits beside the "
                                     "deliverable's for that"
                                   : "the cubes of this variant never move"}};
        // rollBesidePlain adds one entry to each list per frame, so the same index in both traces
        // is the same frame, and the plain pass went first at the even indices. The medians keep a
        // few slow frames from deciding the result.
        return {{"kind", "matched plain roll"},
                {"walk", "every cube's entity to its parent node, roll(angle, TS_LOCAL): the deliverable's own walk"},
                {"frames", comparison->rollMs.size()},
                {"order", "both in each frame, after the measured frames; each goes first in every other frame"},
                {"roll_median_ms", roundedMs(summariseFrames(comparison->rollMs).median)},
                {"plain_median_ms", roundedMs(summariseFrames(comparison->plainMs).median)},
                {"roll_trace_ms", trace(comparison->rollMs)},
                {"plain_trace_ms", trace(comparison->plainMs)}};
    }

    // Above 1 the deliverable's roll took longer than the plain loop: medians of 1.5 ms and 1.2 ms
    // give 1.25. The ratio is taken from the unrounded medians, so it can differ slightly from one
    // worked out from the rounded medians in roll_baseline. A plain median of 0 gives null in
    // place of a division by zero.
    Json rollVsPlain(const std::optional<RollComparison>& comparison)
    {
        if (!comparison || comparison->rollMs.empty())
            return nullptr;
        const double plain = summariseFrames(comparison->plainMs).median;
        return plain > 0 ? Json(std::round(summariseFrames(comparison->rollMs).median / plain * 1e3) / 1e3) : Json(nullptr);
    }
}

// Joins the interface generation and the build's scene mode, as in v1_static or v2_dynamic.
std::string variantName()
{
    return "v" + std::to_string(EngineInterface::interfaceGeneration()) + (staticScene ? "_static" : "_dynamic");
}

// Needs at least one measured frame, because the averages divide by their number, and stage sums
// that cover exactly those frames. A tuning of 0 means the deliverable's own motion and is stored
// as null.
Json makeBenchRecord(const BenchFigures& figures, char tuning, int cpus)
{
    const FrameStages& stages = figures.stages;
    const FrameSummary summary = summariseFrames(figures.run.frameMs);
    const double frames = double(figures.run.frameMs.size());
    const double frameStarted = stages.frameStarted / frames;
    const double renderingQueued = stages.renderingQueued / frames;
    const double frameEnded = stages.frameEnded / frames;
    // Only the three listener hooks count as own work; drawing and swap are the engine's. With
    // hooks of 0.5, 0.1 and 0.2 ms and a mean frame of 4 ms, own work is 0.8 ms, its share 0.2,
    // and the render stage gets the remaining 3.2 ms.
    const double ownWork = frameStarted + renderingQueued + frameEnded;

    const std::string variant = variantName();
    // The label stays bare only when both settings are at their start state; a change to either
    // one puts both names in it.
    const bool defaultState = figures.filtering == "bilinear" && figures.polygonMode == "solid";
    const std::string state =
        defaultState ? "" : " (" + figures.filtering + ", " + figures.polygonMode + ")";
    const std::string label =
        (tuning ? variant + " tuned (" + tuning + "): " + describeTuning(tuning, cpus) : variant) +
        state;
    // Keys keep the order written here. The tuning letter is wrapped in a string because a bare
    // char would be stored as a number. In frame_stages_ms, render is whatever the hooks leave of
    // the mean frame, so scene_and_draw and swap are parts of it and must not be added to it.
    Json record{
        {"kind", "bench_record"},
        {"schema_version", 1},
        {"variant", variant},
        {"tuning", tuning ? Json(std::string(1, tuning)) : Json(nullptr)},
        {"label", label},
        {"state", {{"filtering", figures.filtering}, {"polygon_mode", figures.polygonMode}}},
        {"engine",
         {{"version", engineVersion()},
          {"interface", EngineInterface::interfaceGeneration()},
          {"v2_interface_on_v1_engine",
           EngineInterface::interfaceGeneration() == 2 && OGRE_VERSION_MAJOR < 2}}},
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
        {"engine_stats",
         {{"avg_fps", engineRate(figures.engineStats, figures.engineStats.avgFPS)},
          {"best_fps", engineRate(figures.engineStats, figures.engineStats.bestFPS)},
          {"worst_fps", engineRate(figures.engineStats, figures.engineStats.worstFPS)},
          {"triangles", figures.engineStats.triangleCount},
          {"batches", figures.engineStats.batchCount}}},
        {"own_work",
         {{"frame_started_ms", roundedMs(frameStarted)},
          {"rendering_queued_ms", roundedMs(renderingQueued)},
          {"frame_ended_ms", roundedMs(frameEnded)},
          {"per_frame_ms", roundedMs(ownWork)},
          {"share", std::round(ownWork / summary.mean * 1e4) / 1e4}}},
        {"frame_stages_ms",
         {{"roll", roundedMs(frameStarted)},
          {"render", roundedMs(summary.mean - ownWork)},
          {"scene_and_draw", roundedMs(stages.sceneAndDraw / frames)},
          {"swap", roundedMs(stages.swap / frames)},
          {"input_and_camera", roundedMs(renderingQueued)},
          {"overlay", roundedMs(frameEnded)}}},
        {"roll_baseline", rollBaseline(figures.rollComparison, tuning)},
        {"roll_vs_plain", rollVsPlain(figures.rollComparison)},
    };
    // update overwrites a key that is already there and appends the others, so the view's figures
    // win over the common ones, and both over the keys above. describeRecord also needs keys that
    // only these two merges bring, among them startup_ms, frame_ms, frames, view and window.
    record.update(figures.common);
    record.update(viewFigures(figures.view, figures.cubesInFrustum, figures.cubesDrawn,
                              figures.engineStats.triangleCount, figures.engineStats.batchCount, figures.windowWidth,
                              figures.windowHeight));
    return record;
}

// Each key read here must exist, since the const operator[] does not insert a missing one and its
// behaviour is then undefined. Null is allowed only where the value goes through a helper or an
// is_null test; elsewhere get throws.
std::string describeRecord(const Json& record)
{
    const Json& engine = record["engine"];
    const Json& startup = record["startup_ms"];
    const Json& frame = record["frame_ms"];
    const Json& own = record["own_work"];
    const Json& stages = record["frame_stages_ms"];
    auto value = [](const Json& number) { return msText(number); };

    const Json& field = record["field"];
    std::string text = record["label"].get<std::string>() + "\n";
    text += "field: " + std::to_string(field["side"].get<int>()) + " x " +
            std::to_string(field["side"].get<int>()) + " cubes, " + field["technique"].get<std::string>() +
            ", " + std::to_string(field["batches"].get<long>()) + " batches, " +
            (field["cubes_roll"].get<bool>() ? "every cube rolls" : "nothing moves") + "\n";
    const Json& view = record["view"];
    text += "view: " + view["name"].get<std::string>() + ", " +
            std::to_string(view["cubes_in_frustum"].get<long>()) + " cubes in the frustum" +
            (view["nothing_in_view"].get<bool>() ? " (nothing in view)" : "") + ", " +
            std::to_string(view["cubes_drawn"].get<long>()) + " drawn, " +
            std::to_string(view["triangles"].get<long>()) + " triangles in " +
            std::to_string(view["batches"].get<long>()) + " batches; window " +
            std::to_string(record["window"]["width"].get<int>()) + " x " +
            std::to_string(record["window"]["height"].get<int>()) + "\n";
    text += "engine " + engine["version"].get<std::string>() + ", interface " +
            std::to_string(engine["interface"].get<int>()) +
            (engine["v2_interface_on_v1_engine"].get<bool>() ? " (on the 1.x engine)" : "") + "; " +
            record["render_system"].get<std::string>() + "; " + record["gl_renderer"].get<std::string>() +
            "; " + std::to_string(record["cpus"].get<int>()) + " CPUs\n";
    // The setup of a tuned motion, which BenchApp adds as a stage of its own, is not among the
    // parts printed.
    text += "start-up: " + value(startup["exec_to_first_frame"]) +
            " ms from process start to the first frame (process " + value(startup["process_start"]) +
            ", root and plug-ins " + value(startup["root_and_plugins"]) + ", window " +
            value(startup["window"]) + ", resources and overlay " + value(startup["resources_and_overlay"]) +
            ", field " + value(startup["field"]) + ", first frame " + value(startup["first_frame"]) +
            ")\n";
    // A null p99 doubles as the sign that the run was too short for tail figures, and brings in
    // the note with the number of frames they need.
    text += "frames: " + std::to_string(record["frames"]["measured"].get<int>()) + " after " +
            std::to_string(record["frames"]["warmup"].get<int>()) + " warm-up; mean " + value(frame["mean"]) +
            " ms, median " + value(frame["median"]) + ", p95 " + value(frame["p95"]) + ", p99 " +
            value(frame["p99"]) + ", max " + value(frame["max"]) + "; 1% low " +
            (record["low_1pct_fps"].is_null() ? "n/a" : format("%.1f", record["low_1pct_fps"].get<double>())) +
            " fps" + (frame["p99"].is_null() ? " (p99 and 1% low need " + std::to_string(minTailFrames) + " frames)" : "") +
            "\n";
    // The share is stored as a fraction, so 0.1234 prints as 12 %. The roll figure is the time of
    // the whole frameStarted hook; under a tuned motion it is that motion's time, and the ratio to
    // the plain loop reads n/a.
    text += "own work " + value(own["per_frame_ms"]) + " ms per frame (" +
            format("%.0f", own["share"].get<double>() * 100) + " %): roll " + value(stages["roll"]) +
            " (against a plain loop of the same calls " + rollText(record["roll_vs_plain"]) + "), input and camera " +
            value(stages["input_and_camera"]) + ", overlay " + value(stages["overlay"]) +
            "; scene and draw " + value(stages["scene_and_draw"]) + ", swap " + value(stages["swap"]) + "\n";
    // Either CPU figure may be null and then prints as n/a, but the peak memory must be a number.
    text += "process CPU " + value(record["process_cpu_ms_per_frame"]) + " ms per frame, the drawing thread's " +
            value(record["main_thread_cpu_ms_per_frame"]) + "; peak RSS " +
            std::to_string(record["peak_rss_kb"].get<long>()) + " kB\n";
    return text;
}
