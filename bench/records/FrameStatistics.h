// Summary figures of a run's frame times.
#pragma once

#include <vector>

struct FrameSummary
{
    double mean;
    double median;
    // Nearest rank: the smallest time that at least that share of the frames do not exceed.
    double p95;
    double p99;
    double max;
    // 1000 / the mean of the slowest 1 % of the frames (at least one frame).
    double low1PercentFps;
};

// frameMs must hold at least one frame.
FrameSummary summariseFrames(const std::vector<double>& frameMs);

// Nearest-rank percentile (1 to 100) of sorted values.
double nearestRank(const std::vector<double>& sorted, unsigned percent);
