"""The shape of a sweep curve: frame time = floor + k * cubes, fitted by least squares weighted by
1 / y^2, since the spread between processes is a share of the frame (about 10 % here) and an
unweighted fit lets the largest points decide the floor; the side where the line bends (k * cubes
= floor), with Fieller's interval for that ratio; and the local log-log slope between neighbouring
sides, which describes a curved shape where one fitted slope cannot.

The intervals come from the rounds: each round's sides are fitted on their own, and the spread of
the rounds' floors and costs gives t-intervals on rounds - 1 degrees of freedom."""

import math
from dataclasses import dataclass

import numpy as np
from scipy import stats

from . import intervals

LEVEL = 0.95
# A bend from two rounds held the true side in 88-92 % of simulated sweeps; from three on, in 94-97 %,
# down to a floor near zero. Given only where the floor was told from zero, it held it in 86 % of
# sweeps with a floor of 0.05 ms, since those are the sweeps whose floor came out high: it is given
# wherever the cost per cube is told from zero, its interval reaching down to side 0 where the
# floor may be zero.
MIN_BEND_ROUNDS = 3


@dataclass
class Term:
    value: float
    low: float | None
    high: float | None

    def scaled(self, factor):
        return Term(self.value * factor, None if self.low is None else self.low * factor,
                    None if self.high is None else self.high * factor)

    def above_zero(self):
        return self.low is not None and self.low > 0


@dataclass
class LineFit:
    floor: Term
    per_cube: Term
    bend_side: Term | None
    rounds: int


def weighted_line(cubes, frames, weight_of=None):
    """Floor and cost per cube of one set of observations (one round's medians of its sides).
    weight_of: the figure each observation's weight 1/y^2 is taken from (default the observation
    itself; the sweep passes its side's typical frame, so that a fast round does not weigh more).
    None when there are fewer than two distinct sides."""
    x = np.asarray(cubes, dtype=float)
    y = np.asarray(frames, dtype=float)
    scale = y if weight_of is None else np.asarray(weight_of, dtype=float)
    if x.size < 2 or np.unique(x).size < 2:
        return None
    w = 1.0 / scale ** 2
    design = np.column_stack([np.ones_like(x), x])
    floor, per_cube = np.linalg.solve(design.T @ (design * w[:, None]), design.T @ (w * y))
    return float(floor), float(per_cube)


def rounds_of_points(points):
    """points: one (cubes, {round: median frame}) per side of a curve. Per round the (cubes, frames,
    weight_of) that line_over_rounds fits: each side weighed by its typical frame (the geometric
    mean of its rounds), and outlier processes left out of their round's fit (outlier_runs)."""
    left_out = outlier_runs(points)
    by_round = {}
    for index, (cubes, medians) in enumerate(points):
        kept = {number: value for number, value in medians.items() if (index, number) not in left_out}
        typical = math.exp(float(np.mean(np.log(list(kept.values())))))
        for number, value in kept.items():
            sides, frames, weights = by_round.setdefault(number, ([], [], []))
            sides.append(cubes)
            frames.append(value)
            weights.append(typical)
    return [by_round[number] for number in sorted(by_round)]


def outlier_runs(points):
    """The (side index, round) of processes far slower or faster than their side and round say:
    on the logs, each median less its side's median over the rounds and its round's median over
    the sides, beyond intervals.OUTLIER_SPREADS robust deviations of all of them and a factor of
    intervals.OUTLIER_FACTOR. Taking out the round's shift first, which every side of a round
    shares, and pooling the sides' spread find a process twice as slow where one side's own
    rounds miss a third of them."""
    numbers = sorted({number for _, medians in points for number in medians})
    if len(numbers) < intervals.OUTLIER_ROUNDS_FROM:
        return set()
    logs = np.full((len(points), len(numbers)), np.nan)
    for index, (_, medians) in enumerate(points):
        for column, number in enumerate(numbers):
            if number in medians:
                logs[index, column] = math.log(medians[number])
    residuals = logs - np.nanmedian(logs, axis=1, keepdims=True)
    residuals -= np.nanmedian(residuals, axis=0, keepdims=True)
    spread = 1.4826 * float(np.nanmedian(np.abs(residuals)))
    limit = max(intervals.OUTLIER_SPREADS * spread, math.log(intervals.OUTLIER_FACTOR))
    rows, columns = np.nonzero(np.abs(np.nan_to_num(residuals)) > limit)
    return {(int(row), numbers[column]) for row, column in zip(rows, columns)}


def line_over_rounds(rounds):
    """rounds: one (cubes, frames, weight_of) per round. Each round is fitted on its own and the
    rounds' floors and costs per cube give the value (their mean) and a t-interval on rounds - 1
    degrees of freedom. Rounds share the machine's state, which moves every side of a round
    together; the residuals of one pooled fit cannot see that and their interval of the cost per
    cube covered 88 % in simulation. One round gives the line without intervals."""
    fits = [f for f in (weighted_line(*r) for r in rounds) if f is not None]
    if not fits:
        return None
    estimates = np.array(fits)
    floor, per_cube = estimates.mean(axis=0)
    count = len(fits)
    if count < 2:
        return LineFit(Term(floor, None, None), Term(per_cube, None, None), None, count)
    covariance = np.cov(estimates, rowvar=False) / count
    t = float(stats.t.ppf(0.5 + LEVEL / 2, count - 1))

    def term(index, value):
        half = t * math.sqrt(max(covariance[index, index], 0.0))
        return Term(float(value), float(value - half), float(value + half))

    fitted = LineFit(term(0, floor), term(1, per_cube), None, count)
    if count >= MIN_BEND_ROUNDS and fitted.per_cube.above_zero():
        fitted.bend_side = bend_side(float(floor), float(per_cube), covariance, t)
    return fitted


def bend_side(floor, per_cube, covariance, t):
    """The side where per_cube * side^2 = floor, with the interval of Fieller's theorem for the
    ratio floor / per_cube (bounded since per_cube's interval lies above zero), as a side: a ratio
    below zero is side 0. None when the whole interval lies below zero (no floor to bend from)."""
    vaa, vab, vbb = covariance[0, 0], covariance[0, 1], covariance[1, 1]
    a, b, tt = floor, per_cube, t * t
    quadratic = b * b - tt * vbb
    linear = a * b - tt * vab
    constant = a * a - tt * vaa
    discriminant = max(linear * linear - quadratic * constant, 0.0)
    low = (linear - math.sqrt(discriminant)) / quadratic
    high = (linear + math.sqrt(discriminant)) / quadratic
    if high <= 0:
        return None
    return Term(math.sqrt(max(a, 0.0) / b), math.sqrt(max(low, 0.0)), math.sqrt(high))


def local_slopes(cubes, frames):
    """d log frame / d log cubes between each pair of neighbouring sides, from each side's figure:
    [(cubes_from, cubes_to, slope)]. A power law frame = c * cubes^p gives p everywhere."""
    pairs = sorted(zip(cubes, frames))
    return [(x0, x1, math.log(y1 / y0) / math.log(x1 / x0))
            for (x0, y0), (x1, y1) in zip(pairs, pairs[1:]) if x1 > x0 and y0 > 0 and y1 > 0]
