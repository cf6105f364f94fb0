"""The sweep curve's estimators on known answers: an exact line, a power law, a floor near zero,
and the coverage of the floor's, the cost per cube's and the bend's intervals on simulated sweeps
with the variance seen on these machines."""

import math

import numpy as np
import pytest

from kestrin_analysis import fit

SIDES = (50, 100, 175, 250, 350, 500)
QUICK_SIDES = (50, 100, 250)
PROCESS_SD, ROUND_SD, FRAME_SD = 0.10, 0.05, 0.02


def cubes_of(sides):
    return [side * side for side in sides]


@pytest.mark.parametrize("floor, per_cube", [(2.0, 1e-4), (0.5, 1e-6), (40.0, 8e-4)])
def test_an_exact_line_gives_its_floor_cost_and_bend_with_no_width(floor, per_cube):
    cubes = cubes_of(SIDES)
    frames = [floor + per_cube * c for c in cubes]
    line = fit.line_over_rounds([(cubes, frames, frames)] * 3)
    assert line.floor.value == pytest.approx(floor, rel=1e-9)
    assert line.per_cube.value == pytest.approx(per_cube, rel=1e-9)
    assert line.floor.high - line.floor.low == pytest.approx(0, abs=1e-9 * floor)
    assert line.bend_side.value == pytest.approx(math.sqrt(floor / per_cube), rel=1e-9)
    assert line.bend_side.low == pytest.approx(line.bend_side.value, rel=1e-6)


@pytest.mark.parametrize("exponent", [0.33, 0.7, 1.0])
def test_a_power_law_has_its_exponent_as_every_local_slope(exponent):
    cubes = cubes_of(SIDES)
    slopes = fit.local_slopes(cubes, [3.0 * c ** exponent for c in cubes])
    assert [s for _, _, s in slopes] == pytest.approx([exponent] * (len(SIDES) - 1), rel=1e-12)
    assert [(a, b) for a, b, _ in slopes] == list(zip(cubes, cubes[1:]))


def test_a_line_read_as_local_slopes_runs_from_its_floor_towards_one():
    # floor 2 ms, k 1e-4 ms a cube: the bend lies at side 141, where the slope passes 1/2.
    cubes = cubes_of(SIDES)
    slopes = [s for _, _, s in fit.local_slopes(cubes, [2.0 + 1e-4 * c for c in cubes])]
    assert slopes == sorted(slopes)
    assert slopes[0] < 0.5 < slopes[-1] < 1.0


def noisy_sweep(generator, truth, sides, rounds, frames=10):
    """One simulated sweep as the sweep fits it, one (cubes, medians, weights) per round: every
    round's median frame at every side, with the spread between processes, a share of it common to
    a round's processes, and the spread between a process's frames; each side weighed by its
    typical frame, the geometric mean of its rounds."""
    cubes = cubes_of(sides)
    shared = generator.normal(0, ROUND_SD, (rounds, 1, 1))
    process = generator.normal(0, PROCESS_SD, (rounds, len(sides), 1))
    frame = generator.normal(0, FRAME_SD, (rounds, len(sides), frames))
    truths = np.array([truth(c) for c in cubes])[None, :, None]
    medians = np.median(truths * np.exp(shared + process + frame), axis=2)
    typical = np.exp(np.log(medians).mean(axis=0))
    return fit.line_over_rounds([(cubes, list(m), list(typical)) for m in medians])


@pytest.mark.parametrize("floor", [0.002, 0.05, 0.1])
def test_a_floor_near_zero_gives_a_bend_down_to_side_0_that_holds_the_true_side(floor):
    # Given only where the floor was told from zero, the bend of a 0.05 ms floor held its side in
    # 86 % of the sweeps it was given in: those whose floor came out high.
    generator = np.random.default_rng(3)
    bends = covered = reaching_zero = 0
    for _ in range(1000):
        line = noisy_sweep(generator, lambda c: floor + 1e-4 * c, SIDES, 3)
        if line.bend_side is None:
            continue
        bends += 1
        covered += line.bend_side.low <= math.sqrt(floor / 1e-4) <= line.bend_side.high
        reaching_zero += line.bend_side.low == 0
    assert bends >= 900 and covered / bends >= 0.93
    assert reaching_zero >= bends / 2 if floor < 0.01 else True


def test_fiellers_interval_on_a_worked_answer_with_its_covariance_term():
    # floor 4, cost 1, var(floor) 1, var(cost) 0.04, cov 0.1, t 2: the ratio's bounds solve
    # 0.84 r² - 7.2 r + 12 = 0, r = 2.2654 and 6.3060; without the covariance term they would
    # solve 0.84 r² - 8 r + 12 = 0, r = 1.8654 and 7.6584.
    bend = fit.bend_side(4.0, 1.0, np.array([[1.0, 0.1], [0.1, 0.04]]), 2.0)
    assert bend.value == pytest.approx(2.0)
    assert (bend.low ** 2, bend.high ** 2) == pytest.approx((2.26536, 6.30607), abs=1e-4)
    assert fit.bend_side(-4.0, 1.0, np.array([[0.01, 0.0], [0.0, 0.0001]]), 2.0) is None


@pytest.mark.parametrize("sides, rounds", [(SIDES, 3), (SIDES, 2), (SIDES, 6)])
@pytest.mark.parametrize("floor, per_cube", [(2.0, 1e-3), (4.0, 2e-4), (10.0, 1e-4)])
def test_the_intervals_of_floor_cost_and_bend_cover(sides, rounds, floor, per_cube):
    datasets = 2000
    generator = np.random.default_rng(int(floor * 100 + rounds))
    bend = math.sqrt(floor / per_cube)
    covered = {"floor": 0, "per_cube": 0}
    bends = bends_covered = 0
    for _ in range(datasets):
        line = noisy_sweep(generator, lambda c: floor + per_cube * c, sides, rounds)
        covered["floor"] += line.floor.low <= floor <= line.floor.high
        covered["per_cube"] += line.per_cube.low <= per_cube <= line.per_cube.high
        if line.bend_side is not None:
            bends += 1
            bends_covered += line.bend_side.low <= bend <= line.bend_side.high
    for name, count in covered.items():
        assert count / datasets >= 0.93, name
    # Given only from three rounds on and where the floor is told from zero, it holds the bend.
    if rounds < fit.MIN_BEND_ROUNDS:
        assert bends == 0
    else:
        assert bends >= datasets / 2 and bends_covered / bends >= 0.93


def test_one_round_gives_the_line_without_intervals():
    line = noisy_sweep(np.random.default_rng(5), lambda c: 2.0 + 1e-3 * c, QUICK_SIDES, 1)
    assert line.floor.value > 0 and line.per_cube.value > 0
    assert line.floor.low is None and line.per_cube.low is None and line.bend_side is None
    assert fit.weighted_line([2500, 2500], [3.0, 3.1]) is None
    assert fit.weighted_line([2500, 10000], [3.0, 5.0]) == pytest.approx((3.0 - 2.0 / 7500 * 2500, 2.0 / 7500))
