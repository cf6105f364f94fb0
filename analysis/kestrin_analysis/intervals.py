"""95 % intervals of the compare: a row's median frame time and the ratio of two rows, both from
the rounds, since the spread between processes (about 10 % here) dwarfs that between one
process's frames (2-5 %), and only rounds repeat processes.

Method: each round gives one figure per row (its median frame, or its start-up), and a ratio one
log ratio per round from the two rows' figures of that round, paired because the rows of a round
share the machine's state. A t-interval on the logs, rounds - 1 degrees of freedom, holds its 95 %
with as few as 3 rounds when the logs are about normal, which log frame times between processes
are; a percentile bootstrap over so few rounds cannot reach beyond the lowest and highest round and
covers far less. Value and interval are the geometric mean over the rounds and its bounds.

Below MIN_VERDICT_ROUNDS rounds the interval rests on a single degree of freedom (t = 12.7): it is
given, with "too few rounds for a verdict" in place of a verdict. One round gives no interval.

Outlier rounds: on a shared machine now and then a process runs twice as slow as its row's
others (another job took its CPUs). One such round in 8-12 pulls the mean of the logs by 6-9 % and
the interval's coverage of the typical process below 93 %. From OUTLIER_ROUNDS_FROM rounds on, a
round whose log lies further from the rounds' median than OUTLIER_SPREADS robust standard
deviations (1.4826 x the median absolute deviation) and than a factor of OUTLIER_FACTOR is left
out of the figure and its interval, and named (Estimate.outliers), so that a table can say so."""

import math
from dataclasses import dataclass

import numpy as np
from scipy import stats

from . import quantiles

LEVEL = 0.95
MIN_VERDICT_ROUNDS = 3
OUTLIER_ROUNDS_FROM = 6
OUTLIER_SPREADS = 4.0
OUTLIER_FACTOR = 1.6
TOO_FEW_ROUNDS = "too few rounds for a verdict"
ONE_ROUND = "one round: no interval"
METHOD = ("95 % t-interval on the logs of the per-round figures, rounds - 1 degrees of freedom "
          "(a ratio: per-round log ratios of rows run in the same round); value and bounds are "
          "geometric means over the rounds")


@dataclass
class Estimate:
    value: float
    low: float | None
    high: float | None
    rounds: int
    # The interval's degrees of freedom, where it differs from rounds - 1 (Welch's).
    freedom: float | None = None
    # The rounds left out as outliers, by number, each with its figure over the others' median.
    outliers: tuple = ()

    @property
    def reason(self):
        """Why there is no verdict, or None."""
        if self.low is None:
            return ONE_ROUND
        if self.rounds < MIN_VERDICT_ROUNDS:
            return TOO_FEW_ROUNDS
        return None

    def distinguishable(self, digits):
        """For a ratio: whether its interval, at the digits it is written with, leaves 1.0 out;
        None without a verdict."""
        if self.reason is not None:
            return None
        return round(self.low, digits) > 1.0 or round(self.high, digits) < 1.0


def outlier_indices(logs):
    """Which of these logs lie so far from the others' median that they are outliers (above)."""
    logs = np.asarray(logs, dtype=float)
    if logs.size < OUTLIER_ROUNDS_FROM:
        return []
    centre = float(np.median(logs))
    spread = 1.4826 * float(np.median(np.abs(logs - centre)))
    limit = max(OUTLIER_SPREADS * spread, math.log(OUTLIER_FACTOR))
    return [int(i) for i in np.flatnonzero(np.abs(logs - centre) > limit)]


def log_t_interval(values, numbers=None):
    """Geometric mean of positive per-round figures with its t-interval on the logs, outlier
    rounds left out; numbers: the rounds' numbers, to name them (default 1, 2, ...)."""
    logs = np.log(np.asarray(values, dtype=float))
    if logs.size == 0:
        raise ValueError("no rounds to draw an interval from")
    numbers = list(numbers) if numbers is not None else list(range(1, logs.size + 1))
    left_out = outlier_indices(logs)
    centre_all = float(np.median(logs))
    outliers = tuple((numbers[i], math.exp(logs[i] - centre_all)) for i in left_out)
    logs = np.delete(logs, left_out)
    n = logs.size
    centre = float(logs.mean())
    if n == 1:
        return Estimate(math.exp(centre), None, None, 1)
    half = stats.t.ppf(0.5 + LEVEL / 2, n - 1) * logs.std(ddof=1) / math.sqrt(n)
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n, outliers=outliers)


def round_figure_interval(rounds, figure=quantiles.median):
    """rounds: round -> that round's values of one row; the figure of each round (its median by
    default), summarised over the rounds."""
    ordered = sorted(rounds.items())
    return log_t_interval([figure(values) for _, values in ordered], [number for number, _ in ordered])


def paired_ratio(numerator, denominator, figure=quantiles.median):
    """The ratio of two rows over the rounds both ran in: round -> values for each row."""
    shared = sorted(set(numerator) & set(denominator))
    if not shared:
        raise ValueError("the two rows share no round")
    return log_t_interval([figure(numerator[r]) / figure(denominator[r]) for r in shared], shared)


def outliers_json(estimate):
    """The outlier rounds left out of an estimate, for results.json."""
    return [{"round": number, "over_median": round(factor, 3)} for number, factor in estimate.outliers]


def outliers_text(outliers):
    """ "round 3 (2.04× the rounds' median)" for each outlier round of results.json, or ""."""
    return ", ".join(f"round {o['round']} ({o['over_median']:.2f}× the rounds' median)" for o in outliers)


def positional_ratio(numerator, denominator, numerator_first):
    """The ratio of two loops run one after the other in every frame, taking turns to go first:
    round -> frame times of each loop; numerator_first(i) tells whether the numerator went first in
    frame i. The first loop of a frame pays costs the second does not, so each round compares the
    numerator going first with the denominator going first and the same for going second, and
    takes the geometric mean of the two ratios; the rounds then give the interval."""
    shared = sorted(set(numerator) & set(denominator))
    if not shared:
        raise ValueError("the two loops share no round")

    def round_ratio(top, bottom):
        top, bottom = np.asarray(top, dtype=float), np.asarray(bottom, dtype=float)
        if top.size != bottom.size or top.size < 2:
            raise ValueError("the loops need as many frames each, and at least two")
        first = np.array([numerator_first(i) for i in range(top.size)])
        ratios = [quantiles.median(top[first]) / quantiles.median(bottom[~first]),
                  quantiles.median(top[~first]) / quantiles.median(bottom[first])]
        return math.exp(float(np.mean(np.log(ratios))))

    return log_t_interval([round_ratio(numerator[r], denominator[r]) for r in shared], shared)
