// The frame-time summary on small hand-worked sets, where an off-by-one position shows.
#include "records/FrameStatistics.h"

#include <gtest/gtest.h>

#include <optional>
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

    // Quantiles lie at (n - 1) p between the order statistics; p99 and 1 % low need 200 frames.
    TEST(FrameStatisticsTest, InterpolatedQuantilesMedianAndOnePercentLow)
    {
        const std::optional<double> none;
        const struct
        {
            const char* name;
            std::vector<double> frames;
            double mean, median, p95;
            std::optional<double> p99;
            double max;
            std::optional<double> low1PercentFps;
        } cases[] = {
            {"one frame", {40}, 40, 40, 40, none, 40, none},
            // 19 x 0.95 = 18.05: a twentieth of the way from the 19th smallest to the 20th.
            {"20 frames 1..20", oneToN(20), 10.5, 10.5, 19.05, none, 20, none},
            {"199 frames: still too few for the tail", oneToN(199), 100, 100, 189.1, none, 199, none},
            // 199 x 0.99 = 197.01; the slowest 1 % is two frames, 200 and 199.
            {"200 frames 1..200", oneToN(200), 100.5, 100.5, 190.05, 198.01, 200, 1000.0 / 199.5},
            // 200 x 0.99 = 198, the 199th smallest exactly; the slowest 1 % is three frames.
            {"201 frames 1..201", oneToN(201), 101, 101, 191, 199, 201, 5},
            // Unsorted input with a spike: order must not matter; 4 x 0.95 = 3.8.
            {"spike", {10, 10, 50, 10, 10}, 18, 10, 42, none, 50, none},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const FrameSummary s = summariseFrames(c.frames);
            EXPECT_DOUBLE_EQ(s.mean, c.mean);
            EXPECT_DOUBLE_EQ(s.median, c.median);
            EXPECT_NEAR(s.p95, c.p95, 1e-9);
            ASSERT_EQ(s.p99.has_value(), c.p99.has_value());
            if (c.p99)
            {
                EXPECT_NEAR(*s.p99, *c.p99, 1e-9);
            }
            EXPECT_DOUBLE_EQ(s.max, c.max);
            ASSERT_EQ(s.low1PercentFps.has_value(), c.low1PercentFps.has_value());
            if (c.low1PercentFps)
            {
                EXPECT_DOUBLE_EQ(*s.low1PercentFps, *c.low1PercentFps);
            }
        }
        EXPECT_THROW(summariseFrames({}), std::invalid_argument);
    }
}
