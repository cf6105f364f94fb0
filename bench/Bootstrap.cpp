/*
 * Computes medians and median ratios and puts percentile bounds around them by repeated random
 * redraws. Both public calls follow one path: pick the usable rounds, throw if there are none,
 * collect one statistic per resample, then take the bounds from the sorted statistics and the
 * value from the data as measured. All draws advance one generator, so a result depends on the
 * seed and on the calls made before it.
 */
#include "Bootstrap.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
    // Leaves out rounds without values, which could be neither drawn from nor given a median. The
    // map's ascending order carries over, and set_intersection in ratio relies on it.
    std::vector<int> roundsOf(const RoundValues& values)
    {
        std::vector<int> rounds;
        for (const auto& [round, figures] : values)
            if (!figures.empty())
                rounds.push_back(round);
        return rounds;
    }

    // One round of one value: every resample is that value.
    bool drawable(const RoundValues& values, const std::vector<int>& rounds)
    {
        return rounds.size() > 1 || values.at(rounds.front()).size() > 1;
    }

    // Each round weighs the same however many values it has: {1, 2, 3} and {10} give medians 2 and
    // 10, hence 6, where pooling would give 2.5.
    double pointMedian(const RoundValues& values, const std::vector<int>& rounds)
    {
        std::vector<double> medians;
        for (int round : rounds)
            medians.push_back(medianOf(values.at(round)));
        return medianOf(medians);
    }

    // Linear between the two nearest order statistics.
    double percentile(const std::vector<double>& sorted, double share)
    {
        // With 2000 statistics and a share of 0.025 the position is 49.975, so the result lies
        // 97.5 % of the way from sorted[49] to sorted[50].
        const double position = share * double(sorted.size() - 1);
        const size_t below = size_t(std::floor(position));
        const size_t above = std::min(below + 1, sorted.size() - 1);
        return sorted[below] + (sorted[above] - sorted[below]) * (position - double(below));
    }
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        throw std::invalid_argument("no values to take the median of");
    const size_t middle = values.size() / 2;
    // Leaves nothing larger before the middle, so an even count needs just the maximum of that
    // front part: {4, 1, 3, 2} has upper 3 and lower 2, giving 2.5.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(middle), values.end());
    const double upper = values[middle];
    if (values.size() % 2)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + std::ptrdiff_t(middle)) + upper) / 2;
}

Bootstrap::Bootstrap(unsigned seed, int resamples) : random(seed), resamples(resamples)
{
}

std::vector<int> Bootstrap::drawRounds(const std::vector<int>& rounds)
{
    // Draws with replacement, so a round may come up several times or not at all.
    std::uniform_int_distribution<size_t> pick(0, rounds.size() - 1);
    std::vector<int> drawn(rounds.size());
    for (int& round : drawn)
        round = rounds[pick(random)];
    return drawn;
}

double Bootstrap::resampledMedian(const RoundValues& values, const std::vector<int>& drawn)
{
    roundMedians.clear();
    for (int round : drawn)
    {
        // A round drawn twice gets fresh frames each time. It must not be empty, or size() - 1
        // would wrap around.
        const std::vector<double>& frames = values.at(round);
        std::uniform_int_distribution<size_t> pick(0, frames.size() - 1);
        scratch.resize(frames.size());
        for (double& frame : scratch)
            frame = frames[pick(random)];
        roundMedians.push_back(medianOf(scratch));
    }
    return medianOf(roundMedians);
}

Estimate Bootstrap::interval(double value, std::vector<double> statistics) const
{
    std::sort(statistics.begin(), statistics.end());
    return {value, percentile(statistics, 0.025), percentile(statistics, 0.975)};
}

Estimate Bootstrap::median(const RoundValues& values)
{
    const std::vector<int> rounds = roundsOf(values);
    if (rounds.empty())
        throw std::invalid_argument("no rounds to take the median of");
    std::vector<double> statistics;
    for (int i = 0; i < resamples; ++i)
        statistics.push_back(resampledMedian(values, drawRounds(rounds)));
    Estimate estimate = interval(pointMedian(values, rounds), std::move(statistics));
    estimate.known = drawable(values, rounds);
    return estimate;
}

Estimate Bootstrap::ratio(const RoundValues& numerator, const RoundValues& denominator)
{
    std::vector<int> shared;
    const std::vector<int> above = roundsOf(numerator), below = roundsOf(denominator);
    std::set_intersection(above.begin(), above.end(), below.begin(), below.end(),
                          std::back_inserter(shared));
    if (shared.empty())
        throw std::invalid_argument("the two rows share no round");
    std::vector<double> statistics;
    for (int i = 0; i < resamples; ++i)
    {
        const std::vector<int> drawn = drawRounds(shared);
        const double top = resampledMedian(numerator, drawn);
        statistics.push_back(top / resampledMedian(denominator, drawn));
    }
    Estimate estimate = interval(pointMedian(numerator, shared) / pointMedian(denominator, shared),
                                 std::move(statistics));
    // Spread on one side is enough to make the ratio vary, so it is unknown only when neither side
    // has any.
    estimate.known = drawable(numerator, shared) || drawable(denominator, shared);
    return estimate;
}
