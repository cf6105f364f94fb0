/*
 * Builds the JSON pieces of a run's record, which callers merge into one object. The JSON type
 * keeps keys in the order they are inserted, so the order written here is the order in the file. A
 * figure that does not exist is written as null, which keeps its key in every record.
 */
#include "records/RunRecord.h"

#include "records/FrameStatistics.h"
#include "records/ProcessFacts.h"

#include <OgrePrerequisites.h>

#include <cmath>

using Json = nlohmann::ordered_json;

double roundedMs(double value)
{
    // 16.666678 becomes 16.6667.
    return std::round(value * 1e4) / 1e4;
}

namespace
{
    // scale is ten to the number of decimals kept: 1e4 keeps four, 1e3 three.
    Json roundedOrNull(const std::optional<double>& value, double scale)
    {
        return value ? Json(std::round(*value * scale) / scale) : Json(nullptr);
    }
}

Json frameFigures(const std::vector<double>& frameMs)
{
    // Throws std::invalid_argument for an empty run. It sorts its own copy, so the trace below
    // stays in the order the frames were drawn.
    const FrameSummary summary = summariseFrames(frameMs);
    Json trace = Json::array();
    for (double frame : frameMs)
        trace.push_back(roundedMs(frame));
    return {{"frame_ms",
             {{"mean", roundedMs(summary.mean)},
              {"median", roundedMs(summary.median)},
              {"p95", roundedMs(summary.p95)},
              {"p99", roundedOrNull(summary.p99, 1e4)},
              {"max", roundedMs(summary.max)}}},
            {"low_1pct_fps", roundedOrNull(summary.low1PercentFps, 1e3)},
            {"frame_trace_ms", trace}};
}

Json affinityFigures()
{
    return {{"cpus", ProcessFacts::usableCpus()},
            {"pinned_to", ProcessFacts::affinityList()},
            {"online_cpus", ProcessFacts::onlineCpus()}};
}

std::string engineVersion()
{
    return std::to_string(OGRE_VERSION_MAJOR) + "." + std::to_string(OGRE_VERSION_MINOR) + "." +
           std::to_string(OGRE_VERSION_PATCH);
}

Json viewFigures(const FieldView& view, long cubesInFrustum, long cubesDrawn, std::size_t triangles,
                 std::size_t batches, int width, int height)
{
    // nothing_in_view looks at the frustum count alone, whatever cubes_drawn says.
    return {{"view",
             {{"name", viewName(view.kind)},
              {"share", view.share ? Json(*view.share) : Json(nullptr)},
              {"cubes_in_frustum", cubesInFrustum},
              {"cubes_drawn", cubesDrawn},
              {"triangles", triangles},
              {"batches", batches},
              {"nothing_in_view", cubesInFrustum == 0}}},
            {"window", {{"width", width}, {"height", height}}}};
}
