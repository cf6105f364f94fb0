// Summary figures of a run's frame times, by the analysis's one quantile definition (linear
// between the order statistics at (n - 1) p), so a record and a table never disagree.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Below this many frames p99 is the slowest frame or next to it and a 1 % low is one frame's rate.
constexpr std::size_t minTailFrames = 200;

struct FrameSummary
{
    double mean;
    double median;
    double p95;
    // Empty below minTailFrames frames.
    std::optional<double> p99;
    double max;
    // 1000 / the mean of the slowest 1 % of the frames (at least one frame); empty below
    // minTailFrames frames.
    std::optional<double> low1PercentFps;
};

// frameMs must hold at least one frame.
FrameSummary summariseFrames(const std::vector<double>& frameMs);

// The quantile at share (0 to 1) of sorted, non-empty values.
double quantile(const std::vector<double>& sorted, double share);
