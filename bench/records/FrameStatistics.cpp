#include "FrameStatistics.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

double nearestRank(const std::vector<double>& sorted, unsigned percent)
{
    // In whole numbers: the floating-point product may land a hair above a whole rank.
    const size_t rank = (size_t(percent) * sorted.size() + 99) / 100;
    return sorted[std::max<size_t>(rank, 1) - 1];
}

FrameSummary summariseFrames(const std::vector<double>& frameMs)
{
    if (frameMs.empty())
        throw std::invalid_argument("no frames to summarise");
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();

    FrameSummary summary;
    summary.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / double(n);
    summary.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    summary.p95 = nearestRank(sorted, 95);
    summary.p99 = nearestRank(sorted, 99);
    summary.max = sorted.back();
    const size_t slowest = std::max<size_t>(1, (n + 99) / 100);
    const double slowMean =
        std::accumulate(sorted.end() - std::ptrdiff_t(slowest), sorted.end(), 0.0) / double(slowest);
    summary.low1PercentFps = 1000.0 / slowMean;
    return summary;
}
