// Puts a 95 % interval on every median and ratio of the compare's results.json (Bootstrap.h) and
// writes the file back with them: per row its frame-time median from the frame traces, the
// per-round figures' medians, the ratio to v1_static, to the row's matching bare-engine row and,
// where the row has one, of its roll to the matched plain roll.
//
//   kestrin_compare_intervals RESULTS_JSON
#include "Bootstrap.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace
{
    using Json = nlohmann::ordered_json;

    const int resamples = 2000;

    std::string rowName(const Json& record)
    {
        return record["variant"].get<std::string>() +
               (record["tuning"].is_null() ? "" : "_tuned_" + record["tuning"].get<std::string>());
    }

    // The bare-engine row of the same scene: the cubes rolled, still in static batches, or still
    // in dynamic ones, as v2_static's are on this engine.
    std::string bareRowOf(const std::string& variant)
    {
        if (variant.rfind("bare_", 0) == 0)
            return "";
        if (variant == "v1_static")
            return "bare_static";
        if (variant == "v2_static")
            return "bare_still";
        return "bare_dynamic";
    }

    double rounded(double value)
    {
        return std::round(value * 1e4) / 1e4;
    }

    Json interval(const Estimate& estimate)
    {
        if (!estimate.known)
            return nullptr;
        return Json::array({rounded(estimate.low), rounded(estimate.high)});
    }

    // Judged on the bounds as written, so that an interval printed as reaching 1.0 is never
    // called distinguishable.
    Json ratio(const Estimate& estimate)
    {
        Estimate written = estimate;
        written.low = rounded(estimate.low);
        written.high = rounded(estimate.high);
        return {{"value", rounded(estimate.value)},
                {"ci95", interval(written)},
                {"distinguishable", written.distinguishable()}};
    }

    using Pick = std::function<const Json*(const Json& record)>;

    // Each round's values of one row: the array the pick finds, or the one figure.
    RoundValues roundValues(const std::vector<const Json*>& records, const Pick& pick)
    {
        RoundValues values;
        for (const Json* record : records)
        {
            const Json* found = pick(*record);
            if (!found || found->is_null())
                continue;
            std::vector<double>& round = values[(*record)["round"].get<int>()];
            if (found->is_array())
                for (const Json& value : *found)
                    round.push_back(value.get<double>());
            else
                round.push_back(found->get<double>());
        }
        return values;
    }

    Pick at(const char* pointer)
    {
        const Json::json_pointer path(pointer);
        return [path](const Json& record) { return record.contains(path) ? &record.at(path) : nullptr; };
    }

    void addIntervals(Json& results)
    {
        std::map<std::string, std::vector<const Json*>> recordsOf;
        for (const Json& record : results["records"])
            recordsOf[rowName(record)].push_back(&record);
        Bootstrap bootstrap(1, resamples);
        auto frames = [&](const std::string& row) {
            return roundValues(recordsOf[row], at("/frame_trace_ms"));
        };
        auto ratioTo = [&](const std::string& row, const std::string& other, const Pick& pick) -> Json {
            if (recordsOf[other].empty())
                return nullptr;
            return ratio(bootstrap.ratio(roundValues(recordsOf[row], pick), roundValues(recordsOf[other], pick)));
        };

        for (Json& summary : results["rows"])
        {
            const std::string row = summary["row"];
            const std::vector<const Json*>& records = recordsOf[row];
            const Estimate median = bootstrap.median(frames(row));
            summary["frame_ms"]["median"] = rounded(median.value);
            summary["frame_ms"]["median_ci95"] = interval(median);
            for (const char* figure : {"p95", "p99"})
                summary["frame_ms"][std::string(figure) + "_ci95"] = interval(
                    bootstrap.median(roundValues(records, at((std::string("/frame_ms/") + figure).c_str()))));
            summary["low_1pct_fps_ci95"] = interval(bootstrap.median(roundValues(records, at("/low_1pct_fps"))));
            summary["exec_to_first_frame_ms_ci95"] =
                interval(bootstrap.median(roundValues(records, at("/startup_ms/exec_to_first_frame"))));

            summary["ratio_to_v1_static"] = ratioTo(row, "v1_static", at("/frame_trace_ms"));
            const std::string bare = bareRowOf(summary["variant"]);
            if (!bare.empty())
                summary["bare_engine"] = {
                    {"row", bare},
                    {"frame_ratio", ratioTo(row, bare, at("/frame_trace_ms"))},
                    {"exec_to_first_frame_ratio", ratioTo(row, bare, at("/startup_ms/exec_to_first_frame"))}};
            const RoundValues roll = roundValues(records, at("/roll_baseline/roll_trace_ms"));
            if (!roll.empty())
                summary["roll_vs_plain"] =
                    ratio(bootstrap.ratio(roll, roundValues(records, at("/roll_baseline/plain_trace_ms"))));
        }
        results["settings"]["intervals"] =
            "95 % percentile bootstrap, " + std::to_string(resamples) +
            " resamples: frame-time medians and ratios over the rounds and each drawn round's frames "
            "(a ratio draws the same rounds for both rows); p95, p99, 1% low and exec to first frame "
            "over the rounds";
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s RESULTS_JSON\n", argv[0]);
        return 2;
    }
    try
    {
        Json results;
        {
            std::ifstream in(argv[1]);
            if (!in)
                throw std::runtime_error(std::string("cannot read ") + argv[1]);
            results = Json::parse(in);
        }
        addIntervals(results);
        std::ofstream out(argv[1]);
        out << results.dump(1) << '\n';
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
    return 0;
}
