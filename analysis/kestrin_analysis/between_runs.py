"""95 % intervals on the change between two runs made apart (another commit, another day, another
machine): no round of one run is paired with a round of the other, so each run's rounds are
modelled on their own.

A ratio NEW / OLD of one figure (a row's median frame, its start-up, ...) comes from each run's
per-round figures: the difference of the mean logs, with Welch's t-interval, whose degrees of
freedom follow from the two runs' own spreads (Welch-Satterthwaite), since the two runs need not
have the same rounds or the same spread. A round's figure carries the spread between processes
(about 10 % here) and a little of its frames' (2-5 % over 30 frames); on logs both are close to
normal, which is what the t-interval needs at 3 rounds. Value and bounds are ratios of geometric
means.

The change of a row's ratio to another row of the same run (its bare-engine row) is the same
interval on each run's per-round ratios: within a run the two rows are paired by round, which
cancels a machine that is faster or slower as a whole, and between the runs they are independent.

The change of a fitted line's floor and cost per cube: each round of a run fitted on its own, since
a round's state moves all its sides together, and the difference of the runs' per-round floors
and costs with the same Welch interval (not on logs: a floor may lie at zero)."""

import math
from dataclasses import dataclass

import numpy as np
from scipy import stats

from .intervals import LEVEL, Estimate


def _welch(new_logs, old_logs):
    """Mean difference of two independent samples, its half-width and degrees of freedom (None
    below two values in either)."""
    new_logs, old_logs = np.asarray(new_logs, dtype=float), np.asarray(old_logs, dtype=float)
    centre = float(new_logs.mean() - old_logs.mean())
    if new_logs.size < 2 or old_logs.size < 2:
        return centre, None, None
    new_part = new_logs.var(ddof=1) / new_logs.size
    old_part = old_logs.var(ddof=1) / old_logs.size
    return (centre, *_half_width([(new_part, new_logs.size - 1), (old_part, old_logs.size - 1)]))


def _half_width(parts):
    """parts: (squared standard error, degrees of freedom) of independent estimates; the 95 %
    half-width of their sum or difference and its Welch-Satterthwaite degrees of freedom."""
    total = sum(part for part, _ in parts)
    if total == 0:
        return 0.0, float(sum(df for _, df in parts))
    freedom = total ** 2 / sum(part ** 2 / df for part, df in parts if part > 0)
    return float(stats.t.ppf(0.5 + LEVEL / 2, freedom) * math.sqrt(total)), float(freedom)


def ratio(new, old):
    """NEW / OLD from each run's positive per-round figures, as an Estimate whose rounds are the
    fewer of the two runs' (below two there is no interval, below three no verdict)."""
    if len(new) == 0 or len(old) == 0:
        raise ValueError("a run without rounds has no figure to compare")
    centre, half, freedom = _welch(np.log(new), np.log(old))
    rounds = min(len(new), len(old))
    if half is None:
        return Estimate(math.exp(centre), None, None, 1)
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), rounds, freedom)


def paired_ratios(numerator, denominator):
    """One run's per-round ratios of two rows: round -> figure for each; the rounds both ran."""
    shared = sorted(set(numerator) & set(denominator))
    return [numerator[r] / denominator[r] for r in shared]


def against_others(row, others):
    """One run's per-round ratios of a row to the geometric mean of other rows of the same round
    (round -> figure each): a reference that moves with the run as a whole, for runs with no
    bare-engine row. A round counts where the row and at least one other ran."""
    ratios = []
    for number in sorted(row):
        here = [other[number] for other in others if number in other]
        if here:
            ratios.append(row[number] / math.exp(float(np.mean(np.log(here)))))
    return ratios


@dataclass
class Change:
    """NEW - OLD of a figure with its 95 % interval (None without two values in each run)."""
    value: float
    low: float | None
    high: float | None

    @property
    def distinguishable(self):
        return None if self.low is None else self.low > 0 or self.high < 0


def difference(new, old):
    """NEW - OLD of the means of each run's per-round figures (a round's fitted floor or cost,
    which may lie at or below zero, so not on logs), with Welch's interval."""
    centre, half, _ = _welch(new, old)
    if half is None:
        return Change(centre, None, None)
    return Change(centre, centre - half, centre + half)
