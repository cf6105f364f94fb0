// The compare's intervals on made-up rounds whose answer is known: every interval holds its
// median, a row set against itself is never told apart from itself, two rows a clear step apart
// are, and a ratio only uses the rounds both rows ran.
#include "Bootstrap.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace
{
    // Rounds of frames around a level, each round shifted a little, as a busy machine does.
    RoundValues noisyRounds(double level, int rounds, int frames, unsigned seed)
    {
        std::mt19937 random(seed);
        std::normal_distribution<double> roundShift(0, level * 0.02), frameNoise(0, level * 0.05);
        RoundValues values;
        for (int round = 1; round <= rounds; ++round)
        {
            const double shift = roundShift(random);
            for (int frame = 0; frame < frames; ++frame)
                values[round].push_back(level + shift + frameNoise(random));
        }
        return values;
    }

    TEST(BootstrapTest, MedianOfOddAndEvenCounts)
    {
        EXPECT_DOUBLE_EQ(medianOf({3, 1, 2}), 2);
        EXPECT_DOUBLE_EQ(medianOf({4, 1, 3, 2}), 2.5);
        EXPECT_DOUBLE_EQ(medianOf({7}), 7);
        EXPECT_THROW(medianOf({}), std::invalid_argument);
    }

    TEST(BootstrapTest, IntervalsHoldTheirMedianOfRoundMedians)
    {
        const struct
        {
            int rounds;
            int frames;
        } shapes[] = {{1, 1}, {1, 3}, {2, 5}, {3, 30}, {8, 60}};
        for (const auto& shape : shapes)
        {
            SCOPED_TRACE(std::to_string(shape.rounds) + " rounds of " + std::to_string(shape.frames));
            const RoundValues values = noisyRounds(40, shape.rounds, shape.frames, 7);
            std::vector<double> roundMedians;
            for (const auto& [round, frames] : values)
                roundMedians.push_back(medianOf(frames));
            Bootstrap bootstrap;
            const Estimate estimate = bootstrap.median(values);
            EXPECT_DOUBLE_EQ(estimate.value, medianOf(roundMedians));
            EXPECT_LE(estimate.low, estimate.value);
            EXPECT_GE(estimate.high, estimate.value);
        }
    }

    TEST(BootstrapTest, ARowAgainstItselfIsNotDistinguishableAndAClearStepIs)
    {
        const RoundValues row = noisyRounds(40, 5, 60, 3);
        Bootstrap bootstrap;
        const Estimate self = bootstrap.ratio(row, row);
        EXPECT_DOUBLE_EQ(self.value, 1.0);
        EXPECT_LE(self.low, 1.0);
        EXPECT_GE(self.high, 1.0);
        EXPECT_FALSE(self.distinguishable());

        const Estimate slower = bootstrap.ratio(noisyRounds(60, 5, 60, 4), row);
        EXPECT_TRUE(slower.distinguishable()) << slower.low << " - " << slower.high;
        EXPECT_GT(slower.low, 1.0);
        EXPECT_LE(slower.low, slower.value);
        EXPECT_GE(slower.high, slower.value);
    }

    TEST(BootstrapTest, ARatioUsesOnlySharedRoundsAndNeedsOne)
    {
        RoundValues above{{1, {10}}, {2, {10}}, {3, {1000}}};
        const RoundValues below{{1, {5}}, {2, {5}}, {4, {1}}};
        Bootstrap bootstrap;
        const Estimate ratio = bootstrap.ratio(above, below);
        EXPECT_DOUBLE_EQ(ratio.value, 2.0);
        EXPECT_DOUBLE_EQ(ratio.low, 2.0);
        EXPECT_DOUBLE_EQ(ratio.high, 2.0);
        EXPECT_THROW(bootstrap.ratio({{1, {1}}}, {{2, {1}}}), std::invalid_argument);
    }

    // One round of one figure has no spread to show: no interval, and no ratio told apart.
    TEST(BootstrapTest, OneValueInAllGivesNoInterval)
    {
        Bootstrap bootstrap;
        EXPECT_FALSE(bootstrap.median({{1, {5}}}).known);
        const Estimate ratio = bootstrap.ratio({{1, {10}}}, {{1, {5}}});
        EXPECT_DOUBLE_EQ(ratio.value, 2.0);
        EXPECT_FALSE(ratio.known);
        EXPECT_FALSE(ratio.distinguishable());
        EXPECT_TRUE(bootstrap.median({{1, {5}}, {2, {6}}}).known);
        EXPECT_TRUE(bootstrap.median({{1, {5, 6}}}).known);
    }

    TEST(BootstrapTest, TheSameSeedGivesTheSameInterval)
    {
        const RoundValues row = noisyRounds(40, 3, 30, 9);
        Bootstrap first(5), second(5);
        const Estimate a = first.median(row), b = second.median(row);
        EXPECT_EQ(a.low, b.low);
        EXPECT_EQ(a.high, b.high);
    }
}
