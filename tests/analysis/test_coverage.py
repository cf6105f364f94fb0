"""The intervals' coverage and false alarms, measured on simulated compares with the variance seen
on these machines: a spread between processes (10 % sd of the log), a smaller one shared by the
rows of a round (the machine's load, 5 %) and one between a process's frames (3 %, and the 15 %
measured on a busy machine here)."""

import numpy as np
import pytest

import simulation
from kestrin_analysis import between_runs, fit, gate, intervals, quantiles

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


# The gate, the before/after between runs and the intervals under the models of a shared machine
# (tests/analysis/simulation.py): the rates these tests measure are tabled in docs/findings.md.

def gate_trips(model, truth, rounds, datasets, rows=1, seed=11):
    """The share of simulated paired runs (rows NEW rows each against its own baseline row, in one
    run) in which the gate at 1.05 trips."""
    medians = simulation.run(np.random.default_rng(seed), model, [1.0] * rows + [truth] * rows, datasets, rounds)
    trips = 0
    for d in range(datasets):
        items = []
        for r in range(rows):
            estimate = intervals.log_t_interval(medians[rows + r][d] / medians[r][d])
            items.append(gate.Ratio(f"row{r}", estimate.value, estimate.low, estimate.high, estimate.rounds))
        trips += gate.judge(items, 1.05).exit_code == gate.TRIPPED
    return trips / datasets


@pytest.mark.parametrize("model", simulation.MODELS, ids=lambda m: m.name)
def test_the_gate_trips_an_unchanged_build_in_at_most_5_percent_of_paired_runs(model):
    assert gate_trips(model, 1.0, 8, 3000) <= 0.05


def test_the_gate_holds_its_5_percent_over_several_rows():
    assert gate_trips(simulation.MODELS[0], 1.0, 8, 1500, rows=4) <= 0.05


@pytest.mark.parametrize("model, rounds, least", [
    # 8 rounds of a 10 % spread between processes cannot tell 10 % from 5 % 4 times in 5 with 5 %
    # false alarms by any rule (the best, with the spread known, 60 %): this one reaches 47 %
    # (the lower bound above the factor: 12 %), 80 % from about 16 rounds.
    (simulation.MODELS[0], 8, 0.40), (simulation.MODELS[0], 20, 0.80),
    (simulation.MODELS[1], 8, 0.55), (simulation.MODELS[3], 8, 0.40),
    (simulation.MODELS[5], 8, 0.95),
], ids=lambda value: value.name if isinstance(value, simulation.Model) else str(value))
def test_the_gate_trips_a_true_10_percent_slowdown_at_1_05(model, rounds, least):
    assert gate_trips(model, 1.1, rounds, 1500) >= least


def separate_runs(generator, model, truths, rounds, shift):
    """Two runs made apart of the same rows, NEW's whole run shifted: per run, row -> {round: median}."""
    made = []
    for factor, levels in ((1.0, [1.0] * len(truths)), (1.0 + shift, truths)):
        medians = simulation.run(generator, model, [factor * level for level in levels], 1, rounds)
        made.append([dict(enumerate(row[0], 1)) for row in medians])
    return made


@pytest.mark.parametrize("shift", [0.03, 0.10])
@pytest.mark.parametrize("rounds", [8, 12])
@pytest.mark.parametrize("reference", ["bare row", "other rows"])
def test_the_change_against_a_reference_covers_when_a_whole_run_shifts(shift, rounds, reference):
    # Rows: the reference (a bare row, or two other rows whose geometric mean is the reference),
    # and the row judged, 10 % slower in NEW.
    generator = np.random.default_rng(int(shift * 100) + rounds)
    truths = [1.0, 1.1] if reference == "bare row" else [1.0, 1.0, 1.1]
    covered, datasets = 0, 2000
    for _ in range(datasets):
        old, new = separate_runs(generator, simulation.MODELS[0], truths, rounds, shift)
        ratios = [between_runs.against_others(run[-1], run[:-1]) for run in (old, new)]
        change = between_runs.ratio(ratios[1], ratios[0])
        covered += change.low <= 1.1 <= change.high
    assert covered / datasets >= 0.93


@pytest.mark.parametrize("model", [simulation.MODELS[2]], ids=lambda m: m.name)
@pytest.mark.parametrize("rounds", [8, 10, 12])
def test_medians_and_ratios_cover_the_typical_process_when_some_run_twice_as_slow(model, rounds):
    medians = simulation.run(np.random.default_rng(40 + rounds), model, [1.0, 1.0], DATASETS, rounds)
    covered = ratios_covered = 0
    for first, second in zip(*medians):
        median = intervals.log_t_interval(first)
        covered += median.low <= TRUE_MS <= median.high
        ratio = intervals.log_t_interval(second / first)
        ratios_covered += ratio.low <= 1.0 <= ratio.high
    assert covered / DATASETS >= 0.93
    assert ratios_covered / DATASETS >= 0.93


SWEEP_SIDES = (50, 100, 175, 250, 350, 500)


@pytest.mark.parametrize("rounds", [8, 12])
def test_a_sweeps_floor_and_cost_per_cube_cover_when_some_processes_run_twice_as_slow(rounds):
    # Each side's round median from its own process: 5 % of them twice as slow.
    generator = np.random.default_rng(rounds)
    floor, cost = 2.0, 1e-4
    cubes = [side * side for side in SWEEP_SIDES]
    covered = {"floor": 0, "cost": 0}
    datasets = 1500
    model = simulation.MODELS[2]
    for _ in range(datasets):
        shared = generator.normal(0, model.round, (rounds, 1))
        process = generator.normal(0, model.process, (rounds, len(cubes)))
        process += np.log(2.0) * (generator.random((rounds, len(cubes))) < model.outlier_share)
        medians = np.array([floor + cost * c for c in cubes]) * np.exp(shared + process)
        line = fit.line_over_rounds(fit.rounds_of_points(
            [(c, dict(enumerate(medians[:, i], 1))) for i, c in enumerate(cubes)]))
        covered["floor"] += line.floor.low <= floor <= line.floor.high
        covered["cost"] += line.per_cube.low <= cost <= line.per_cube.high
    assert covered["floor"] / datasets >= 0.93
    assert covered["cost"] / datasets >= 0.93
