// The frame-time summary on small hand-worked sets, where an off-by-one rank shows.
#include "FrameStatistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    std::vector<double> oneToN(int n)
    {
        std::vector<double> values;
        for (int i = n; i >= 1; --i)
            values.push_back(i);
        return values;
    }

    TEST(FrameStatisticsTest, NearestRankPercentilesMedianAndOnePercentLow)
    {
        const struct
        {
            const char* name;
            std::vector<double> frames;
            double mean, median, p95, p99, max, low1PercentFps;
        } cases[] = {
            // One frame is every percentile and its own slowest 1 %.
            {"one frame", {40}, 40, 40, 40, 40, 40, 25},
            // ceil(0.95 * 20) = 19: the 19th smallest, not the 20th; the slowest 1 % is one frame.
            {"20 frames 1..20", oneToN(20), 10.5, 10.5, 19, 20, 20, 50},
            // ceil(0.95 * 100) = 95, ceil(0.99 * 100) = 99, slowest 1 % = the 100 alone.
            {"100 frames 1..100", oneToN(100), 50.5, 50.5, 95, 99, 100, 10},
            // 101 frames: ranks 96 and 100, and the slowest 1 % holds two frames (101 and 100).
            {"101 frames 1..101", oneToN(101), 51, 51, 96, 100, 101, 1000.0 / 100.5},
            // Unsorted input with a spike: order must not matter.
            {"spike", {10, 10, 50, 10, 10}, 18, 10, 50, 50, 50, 20},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const FrameSummary s = summariseFrames(c.frames);
            EXPECT_DOUBLE_EQ(s.mean, c.mean);
            EXPECT_DOUBLE_EQ(s.median, c.median);
            EXPECT_DOUBLE_EQ(s.p95, c.p95);
            EXPECT_DOUBLE_EQ(s.p99, c.p99);
            EXPECT_DOUBLE_EQ(s.max, c.max);
            EXPECT_DOUBLE_EQ(s.low1PercentFps, c.low1PercentFps);
        }
        EXPECT_THROW(summariseFrames({}), std::invalid_argument);
    }
}
