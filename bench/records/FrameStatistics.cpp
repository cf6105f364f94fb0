/*
 * Sorts a copy of the frame times once and reads the quantiles, the maximum and the slowest frames
 * off that order.
 */
#include "records/FrameStatistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

double quantile(const std::vector<double>& sorted, double share)
{
    const double position = double(sorted.size() - 1) * share;
    // At share 0.95 of 300 values position is 299 * 0.95 = 284.05: the result lies 0.05 of the way
    // from sorted[284] to sorted[285].
    const std::size_t below = std::size_t(std::floor(position));
    // At share 1 below is already the last index; the clamp keeps above inside the vector.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (position - double(below)) * (sorted[above] - sorted[below]);
}

FrameSummary summariseFrames(const std::vector<double>& frameMs)
{
    if (frameMs.empty())
        throw std::invalid_argument("no frames to summarise");
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();

    FrameSummary summary;
    summary.mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / double(n);
    summary.median = quantile(sorted, 0.5);
    summary.p95 = quantile(sorted, 0.95);
    summary.max = sorted.back();
    if (n < minTailFrames)
        return summary;
    summary.p99 = quantile(sorted, 0.99);
    // Rounded up: 200 frames give 2, 201 give 3.
    const std::size_t slowest = (n + 99) / 100;
    const double slowMean =
        std::accumulate(sorted.end() - std::ptrdiff_t(slowest), sorted.end(), 0.0) / double(slowest);
    summary.low1PercentFps = 1000.0 / slowMean;
    return summary;
}
