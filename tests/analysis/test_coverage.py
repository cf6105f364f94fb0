"""The intervals' coverage and false alarms, measured on simulated compares with the variance seen
on these machines: a spread between processes (10 % sd of the log), a smaller one shared by the
rows of a round (the machine's load, 5 %) and one between a process's frames (3 %, and the 15 %
measured on a busy machine here)."""

import numpy as np
import pytest

from kestrin_analysis import intervals, quantiles

DATASETS = 4000
PROCESS_SD, ROUND_SD = 0.10, 0.05
TRUE_MS = 30.0


def simulated_row(generator, shape, frame_sd, round_effects):
    datasets, rounds, frames = shape
    process = generator.normal(0, PROCESS_SD, (datasets, rounds, 1))
    frame = generator.normal(0, frame_sd, shape)
    return TRUE_MS * np.exp(round_effects + process + frame)


def as_rounds(row):
    return {number: list(frames) for number, frames in enumerate(row, 1)}


@pytest.mark.parametrize("rounds, frames, frame_sd", [
    (3, 30, 0.03), (6, 30, 0.03), (8, 30, 0.03), (8, 30, 0.15), (12, 30, 0.03)])
def test_medians_cover_and_identical_rows_are_rarely_told_apart(rounds, frames, frame_sd):
    generator = np.random.default_rng(20261220 + rounds)
    shape = (DATASETS, rounds, frames)
    round_effects = generator.normal(0, ROUND_SD, (DATASETS, rounds, 1))
    a = simulated_row(generator, shape, frame_sd, round_effects)
    b = simulated_row(generator, shape, frame_sd, round_effects)
    covered = alarms = 0
    for first, second in zip(a, b):
        median = intervals.round_figure_interval(as_rounds(first))
        covered += median.low <= TRUE_MS <= median.high
        alarms += bool(intervals.paired_ratio(as_rounds(first), as_rounds(second)).distinguishable(3))
    assert covered / DATASETS >= 0.93
    assert alarms / DATASETS <= 0.06


@pytest.mark.parametrize("truth, least, most", [(1.5, 0.99, 1.0), (1.0, 0.0, 0.06)])
def test_roll_against_plain_tells_a_true_half_again_and_not_a_tie(truth, least, most):
    # Both loops run in every frame of one process, the first of a frame 8 ms, the second 3 ms.
    generator = np.random.default_rng(7)
    rounds, frames = 5, 30
    roll_first = np.arange(frames) % 2 == 1
    called = 0
    for _ in range(1000):
        process = generator.normal(0, PROCESS_SD, (rounds, 1))
        level = np.where(roll_first, 8.0, 3.0)
        roll = truth * level * np.exp(process + generator.normal(0, 0.05, (rounds, frames)))
        plain = level[::-1] * np.exp(process + generator.normal(0, 0.05, (rounds, frames)))
        estimate = intervals.positional_ratio(as_rounds(roll), as_rounds(plain), lambda i: i % 2 == 1)
        called += bool(estimate.distinguishable(3))
    assert least <= called / 1000 <= most


@pytest.mark.parametrize("rounds, frame_sd", [(3, 0.03), (8, 0.03), (8, 0.15)])
def test_p95_intervals_cover_the_p95_of_a_run_of_that_many_frames(rounds, frame_sd):
    # The figure is a run's p95: from 30 frames it lies a little below the distribution's own.
    generator = np.random.default_rng(31 + rounds)
    p95 = lambda values: quantiles.quantile(values, 0.95)  # noqa: E731
    frames = 30
    many = simulated_row(generator, (1, 20000, frames), frame_sd, 0.0)[0]
    true = float(np.exp(np.median(np.log([p95(run) for run in many]))))
    shape = (DATASETS // 2, rounds, frames)
    rows = simulated_row(generator, shape, frame_sd, generator.normal(0, ROUND_SD, (DATASETS // 2, rounds, 1)))
    covered = 0
    for row in rows:
        estimate = intervals.round_figure_interval(as_rounds(row), p95)
        covered += estimate.low <= true <= estimate.high
    assert covered / len(rows) >= 0.93
