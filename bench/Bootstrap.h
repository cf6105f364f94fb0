// 95 % intervals for the compare's figures: a percentile bootstrap over the rounds and, inside
// each drawn round, over that round's frames. Rounds are the unit that interleaves the rows, so a
// ratio of two rows draws the same rounds for both and its frames for each row apart.
#pragma once

#include <map>
#include <random>
#include <vector>

struct Estimate
{
    double value;
    double low;
    double high;
    // False where there was nothing to draw from (one round of one value): no interval at all,
    // rather than one of no width.
    bool known = true;
    // The interval leaves 1.0 out: only meaningful for a ratio.
    bool distinguishable() const { return known && (low > 1.0 || high < 1.0); }
};

// Per round number, that round's values: a row's frame times, or one figure of the round.
using RoundValues = std::map<int, std::vector<double>>;

// Middle value, the mean of the two middles for an even count; values must not be empty.
double medianOf(std::vector<double> values);

class Bootstrap
{
public:
    explicit Bootstrap(unsigned seed = 1, int resamples = 2000);

    // The median over the rounds of each round's median, and its interval.
    Estimate median(const RoundValues& rounds);
    // median(numerator) / median(denominator) over the rounds both have; throws
    // std::invalid_argument when they share none.
    Estimate ratio(const RoundValues& numerator, const RoundValues& denominator);

private:
    double resampledMedian(const RoundValues& rounds, const std::vector<int>& drawn);
    std::vector<int> drawRounds(const std::vector<int>& rounds);
    Estimate interval(double value, std::vector<double> statistics) const;

    std::mt19937 random;
    const int resamples;
    std::vector<double> scratch;
    std::vector<double> roundMedians;
};
