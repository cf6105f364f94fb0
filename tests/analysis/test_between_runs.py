"""The before/after's estimators on known answers, and the coverage and false alarms of its 95 %
intervals on simulated pairs of runs made apart, with the variance seen on these machines: a
spread between processes (10 % sd of the log), one shared by the rows of a round (the machine's
load at the time, 5 %) and one between a process's frames (2-5 %)."""

import math

import numpy as np
import pytest

from kestrin_analysis import between_runs, fit, quantiles

DATASETS = 3000
PROCESS_SD, ROUND_SD = 0.10, 0.05


@pytest.mark.parametrize("new, old, value, low, high", [
    # Identical runs: exactly 1, an interval around it.
    ([10.0, 11.0, 12.0], [10.0, 11.0, 12.0], 1.0, "below 1", "above 1"),
    # 1 % apart within each run, 10 % between them: the geometric means' ratio, told apart.
    ([11.0, 11.11, 10.89], [10.0, 10.1, 9.9], 1.1, "above 1", "above 1"),
    # No spread at all: the ratio, with a zero-width interval.
    ([5.0, 5.0, 5.0], [4.0, 4.0, 4.0], 1.25, 1.25, 1.25),
])
def test_ratio_of_independent_runs_on_known_answers(new, old, value, low, high):
    estimate = between_runs.ratio(new, old)
    assert estimate.value == pytest.approx(value)
    for bound, expected in ((estimate.low, low), (estimate.high, high)):
        if expected == "below 1":
            assert bound < 1.0
        elif expected == "above 1":
            assert bound > 1.0
        else:
            assert bound == pytest.approx(expected)


def test_ratio_interval_is_welchs_on_the_logs():
    # Worked by hand: log means 0.2 and 0.1, both variances 0.01 over 3 rounds, so Welch's degrees
    # of freedom are 4, the standard error sqrt(0.01 / 3 + 0.01 / 3) and t(0.975, 4) = 2.7764.
    estimate = between_runs.ratio(list(np.exp([0.1, 0.2, 0.3])), list(np.exp([0.0, 0.1, 0.2])))
    half = 2.7764 * math.sqrt(0.02 / 3)
    assert math.log(estimate.value) == pytest.approx(0.1)
    assert math.log(estimate.low) == pytest.approx(0.1 - half, abs=1e-4)
    assert math.log(estimate.high) == pytest.approx(0.1 + half, abs=1e-4)
    assert estimate.rounds == 3


def test_one_round_in_either_run_gives_no_interval_and_two_no_verdict():
    assert between_runs.ratio([2.0], [1.0, 1.1]).low is None
    assert between_runs.ratio([2.0, 2.1], [1.0, 1.1]).reason == "too few rounds for a verdict"
    assert between_runs.ratio([2.0, 2.1, 2.2], [1.0, 1.1, 1.2]).reason is None


SIDES = np.array([50, 100, 175, 250, 350, 500])


@pytest.mark.parametrize("name, floor, cost", [("an exact line", 2.0, 1e-4), ("a floor near zero", 0.01, 1e-4)])
def test_weighted_line_finds_an_exact_line(name, floor, cost):
    cubes = SIDES ** 2
    assert fit.weighted_line(cubes, floor + cost * cubes) == pytest.approx((floor, cost), rel=1e-6), name


def test_weighted_line_weighs_each_side_by_its_relative_error():
    # A power law is no line: unweighted, the largest sides put the floor above the smallest
    # side's own frame (5.5 against 2.4 ms); weighted by 1 / y², the small sides keep it below.
    cubes = (SIDES ** 2).astype(float)
    frames = 0.01 * cubes ** 0.7
    floor, _ = fit.weighted_line(cubes, frames)
    unweighted_floor = np.polyfit(cubes, frames, 1)[1]
    assert floor < frames[0] < unweighted_floor


def test_weighted_line_needs_two_sides():
    assert fit.weighted_line([100, 100, 100], [1.0, 1.1, 1.2]) is None


@pytest.mark.parametrize("new, old, value, low, high", [
    ([1.0, 2.0, 3.0], [1.0, 2.0, 3.0], 0.0, -2.7764 * math.sqrt(2 / 3), 2.7764 * math.sqrt(2 / 3)),
    ([5.0], [4.0, 4.5], 0.75, None, None),
])
def test_difference_of_independent_runs_on_known_answers(new, old, value, low, high):
    change = between_runs.difference(new, old)
    assert (change.value, change.low, change.high) == pytest.approx((value, low, high), abs=1e-3)


def simulated_run(generator, truth, rounds, frames, frame_sd, round_effects):
    """Per-round medians of one row: its true level times process, round and frame noise."""
    process = generator.normal(0, PROCESS_SD, (rounds, 1))
    trace = truth * np.exp(round_effects + process + generator.normal(0, frame_sd, (rounds, frames)))
    return [quantiles.median(row) for row in trace]


@pytest.mark.parametrize("old_rounds, new_rounds, frames, frame_sd", [
    (3, 3, 30, 0.03), (3, 3, 30, 0.05), (5, 5, 30, 0.02), (3, 6, 30, 0.03), (12, 12, 30, 0.05)])
def test_ratio_between_runs_covers_and_equal_runs_are_rarely_told_apart(old_rounds, new_rounds, frames, frame_sd):
    generator = np.random.default_rng(20261220 + 7 * old_rounds + new_rounds)
    covered = alarms = 0
    for _ in range(DATASETS):
        runs = [simulated_run(generator, 30.0 * factor, rounds, frames, frame_sd,
                              generator.normal(0, ROUND_SD, (rounds, 1)))
                for factor, rounds in ((1.0, old_rounds), (1.1, new_rounds))]
        equal = simulated_run(generator, 30.0, new_rounds, frames, frame_sd,
                              generator.normal(0, ROUND_SD, (new_rounds, 1)))
        slower = between_runs.ratio(runs[1], runs[0])
        covered += slower.low <= 1.1 <= slower.high
        alarms += bool(between_runs.ratio(equal, runs[0]).distinguishable(3))
    assert covered / DATASETS >= 0.93
    assert alarms / DATASETS <= 0.06


def test_change_of_the_ratio_to_the_bare_row_covers_when_a_whole_run_is_slower():
    # The NEW run is 25 % slower as a whole (another machine's load) and the row 10 % slower
    # against its bare row: the change of the ratio holds 1.1 and cancels the 25 %.
    generator = np.random.default_rng(18)
    covered = 0
    for _ in range(DATASETS):
        ratios = []
        for whole, row_factor in ((1.0, 1.0), (1.25, 1.1)):
            shared = generator.normal(0, ROUND_SD, (3, 1))
            row = simulated_run(generator, 30.0 * whole * row_factor, 3, 30, 0.03, shared)
            bare = simulated_run(generator, 27.0 * whole, 3, 30, 0.03, shared)
            ratios.append(between_runs.paired_ratios(dict(enumerate(row)), dict(enumerate(bare))))
        change = between_runs.ratio(ratios[1], ratios[0])
        covered += change.low <= 1.1 <= change.high
    assert covered / DATASETS >= 0.93


def test_change_of_a_fitted_floor_and_cost_covers_when_rounds_move_all_their_sides():
    generator = np.random.default_rng(5)
    cubes = (SIDES ** 2).astype(float)
    truth = {"floor": 0.5, "cost": 0.1e-3}
    covered = {"floor": 0, "cost": 0}
    datasets = 2000
    for _ in range(datasets):
        runs = []
        for floor, cost in ((3.0, 0.9e-3), (3.5, 1.0e-3)):
            rounds = []
            for _ in range(3):
                shared = generator.normal(0, ROUND_SD)
                frames = (floor + cost * cubes) * np.exp(shared + generator.normal(0, PROCESS_SD, cubes.size))
                rounds.append(fit.weighted_line(cubes, frames))
            runs.append(rounds)
        for index, name in enumerate(covered):
            change = between_runs.difference([r[index] for r in runs[1]], [r[index] for r in runs[0]])
            covered[name] += change.low <= truth[name] <= change.high
    assert covered["floor"] / datasets >= 0.93
    assert covered["cost"] / datasets >= 0.93
