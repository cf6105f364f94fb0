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
given, with "too few rounds for a verdict" in place of a verdict. One round gives no interval."""

import math
from dataclasses import dataclass

import numpy as np
from scipy import stats

from . import quantiles

LEVEL = 0.95
MIN_VERDICT_ROUNDS = 3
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


def log_t_interval(values):
    """Geometric mean of positive per-round figures with its t-interval on the logs."""
    logs = np.log(np.asarray(values, dtype=float))
    n = logs.size
    if n == 0:
        raise ValueError("no rounds to draw an interval from")
    centre = float(logs.mean())
    if n == 1:
        return Estimate(math.exp(centre), None, None, 1)
    half = stats.t.ppf(0.5 + LEVEL / 2, n - 1) * logs.std(ddof=1) / math.sqrt(n)
    return Estimate(math.exp(centre), math.exp(centre - half), math.exp(centre + half), n)


def round_figure_interval(rounds, figure=quantiles.median):
    """rounds: round -> that round's values of one row; the figure of each round (its median by
    default), summarised over the rounds."""
    return log_t_interval([figure(values) for _, values in sorted(rounds.items())])


def paired_ratio(numerator, denominator, figure=quantiles.median):
    """The ratio of two rows over the rounds both ran in: round -> values for each row."""
    shared = sorted(set(numerator) & set(denominator))
    if not shared:
        raise ValueError("the two rows share no round")
    return log_t_interval([figure(numerator[r]) / figure(denominator[r]) for r in shared])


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

    return log_t_interval([round_ratio(numerator[r], denominator[r]) for r in shared])
