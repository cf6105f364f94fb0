"""The gate: does any row run slower than FACTOR times its reference? Every benchmark command that
takes --gate asks this module, so that one rule and one set of exit codes hold everywhere.

A timed row comes as a ratio NEW / reference (its own row in a baseline build, the row named by
--gate-against, or the change against a reference row between two runs) with its 95 % interval on
the logs and the degrees of freedom behind it. It trips the gate when both
- its value exceeds FACTOR (the best estimate is slower by more than the factor), and
- its one-sided lower bound at level 1 - 4 % / k lies above 1.0, k the count of timed rows judged
  (the row is slower at all; 4 % rather than 5 %, so that an unchanged build trips any row in at
  most 5 % of simulated runs under every model of tests/analysis/test_coverage.py, outlier
  rounds and heavy tails included).
A lower bound above FACTOR, the obvious rule, asks for far more: at 8 rounds of a 10 % spread
between processes it caught a true 10 % slowdown at --gate 1.05 in 12 % of runs, this rule in 47 %.
No rule does much better there: with the spread known, the best test at 5 % false alarms catches
60 %; 80 % takes about 16 rounds.

A counted row (instructions, which the machine's load does not move) trips it when its count grew
by more than FACTOR, and beyond the band the repeated counts say a count moves by itself, where
there is one.

A row is not judged, and the gate cannot pass, when it has too few rounds for a verdict, is on one
side only, has a failed run or has no figure: exit 3, never 0 for what was not judged. Exit 1
(a row slower) takes precedence over 3."""

import math
from dataclasses import dataclass, field

from scipy import stats

from .intervals import LEVEL, MIN_VERDICT_ROUNDS

PASSED, TRIPPED, NOT_JUDGED, BAD_INPUT = 0, 1, 3, 2
# The nominal chance that a build as fast as its reference trips any timed row.
FALSE_ALARM = 0.04
RULE = ("a timed row is slower when its ratio exceeds FACTOR and its one-sided lower bound at "
        "1 - 4 % / k (k timed rows judged) lies above 1.0; a counted row when its count grew by "
        "more than FACTOR and beyond the repeat band")


class FactorError(ValueError):
    pass


def factor_of(text):
    """FACTOR from its text: a finite number above 0, or FactorError naming it."""
    try:
        value = float(text)
    except (TypeError, ValueError):
        value = math.nan
    if not math.isfinite(value) or value <= 0:
        raise FactorError(f"the factor must be a number above 0, not '{text}'")
    return value


@dataclass
class Ratio:
    """One timed row's NEW / reference. value, low, high: the ratio and its 95 % interval (None
    where there is none); rounds: the rounds behind it; freedom: the interval's degrees of
    freedom (default rounds - 1, a paired ratio's); missing: the side that lacks the row (e.g.
    "NEW", "the baseline"); failed: the row's failed runs, as text; no_figure: why there is no
    value, where the caller knows."""
    row: str
    value: float | None = None
    low: float | None = None
    high: float | None = None
    rounds: int = 0
    freedom: float | None = None
    missing: str | None = None
    failed: list = field(default_factory=list)
    no_figure: str | None = None


@dataclass
class Count:
    """One counted row's NEW / reference; band: the share a count moves by itself (None without
    repeats)."""
    row: str
    value: float | None = None
    band: float | None = None
    missing: str | None = None
    failed: list = field(default_factory=list)
    no_figure: str | None = None


@dataclass
class Verdict:
    row: str
    judged: bool
    tripped: bool
    reason: str
    value: float | None = None
    bound: float | None = None


@dataclass
class Result:
    factor: float
    verdicts: list

    @property
    def exit_code(self):
        if any(v.tripped for v in self.verdicts):
            return TRIPPED
        if not self.verdicts or any(not v.judged for v in self.verdicts):
            return NOT_JUDGED
        return PASSED

    @property
    def tripped(self):
        return [v.row for v in self.verdicts if v.tripped]

    @property
    def not_judged(self):
        return [v.row for v in self.verdicts if not v.judged]

    def lines(self):
        """What the command prints: one line per row that tripped or was not judged, and the
        outcome."""
        shown = [f"  {v.row}: {'SLOWER' if v.tripped else 'NOT JUDGED'}: {v.reason}"
                 for v in self.verdicts if v.tripped or not v.judged]
        outcomes = {PASSED: "passed: every row judged, none slower",
                    TRIPPED: f"TRIPPED by {', '.join(self.tripped)}",
                    NOT_JUDGED: "cannot pass: " + (f"{len(self.not_judged)} row(s) not judged"
                                                   if self.verdicts else "no row to judge")}
        return [f"Gate {self.factor:g}: {outcomes[self.exit_code]} (exit {self.exit_code})", *shown]

    def json(self):
        return {"factor": self.factor, "rule": RULE, "exit_code": self.exit_code,
                "tripped": self.tripped, "not_judged": self.not_judged,
                "rows": [vars(v).copy() for v in self.verdicts]}


def failed_runs(failures, name):
    """The failed or interrupted runs of a row or point in a result's failures: a compare's texts
    ("ROW failed in round N; ...") or a sweep's entries ({"point", "round", "reason"})."""
    found = []
    for failure in failures or []:
        if isinstance(failure, dict) and failure.get("point") == name:
            found.append(f"{failure.get('reason')} (round {failure.get('round')})")
        elif isinstance(failure, str) and failure.startswith(name + " "):
            found.append(failure)
    return found


def unjudgeable(item):
    """Why a row cannot be judged, or None."""
    if item.missing:
        return f"only one side has it ({item.missing} lacks it)"
    if item.failed:
        return "a failed run: " + "; ".join(item.failed)
    if item.value is None or not math.isfinite(item.value) or item.value <= 0:
        return item.no_figure or "no figure to judge"
    if isinstance(item, Ratio):
        if item.low is None or item.high is None:
            return "no interval (one round)"
        if item.rounds < MIN_VERDICT_ROUNDS:
            return f"too few rounds for a verdict ({item.rounds}; at least {MIN_VERDICT_ROUNDS})"
    return None


def one_sided_low(ratio, share):
    """The one-sided lower bound at level 1 - share, from the ratio's 95 % interval on the logs."""
    freedom = ratio.freedom or ratio.rounds - 1
    two_sided = stats.t.ppf(0.5 + LEVEL / 2, freedom)
    error = math.log(ratio.high / ratio.low) / (2 * two_sided)
    return ratio.value * math.exp(-stats.t.ppf(1 - share, freedom) * error)


def judge_ratio(ratio, factor, share):
    low = one_sided_low(ratio, share)
    slower = low > 1.0
    over = ratio.value > factor
    reason = (f"{ratio.value:.3f} {'>' if over else '<='} {factor:g}, lower bound "
              f"{low:.3f} {'>' if slower else '<='} 1.0 ({ratio.rounds} rounds)")
    return Verdict(ratio.row, True, over and slower, reason, ratio.value, low)


def judge_count(count, factor):
    over = count.value > factor
    beyond = count.band is None or abs(math.log(count.value)) > math.log1p(count.band)
    band = "no repeat band" if count.band is None else (
        f"{'beyond' if beyond else 'within'} the repeat band ±{100 * count.band:.2f} %")
    reason = f"{count.value:.4f} {'>' if over else '<='} {factor:g}, {band}"
    return Verdict(count.row, True, over and beyond, reason, count.value, None)


def judge(items, factor):
    """Every row's verdict (Ratio or Count items, in their order) and the exit code, as a Result."""
    why_not = [unjudgeable(item) for item in items]
    timed = sum(1 for item, why in zip(items, why_not) if why is None and isinstance(item, Ratio))
    share = FALSE_ALARM / max(timed, 1)
    verdicts = []
    for item, why in zip(items, why_not):
        if why is not None:
            verdicts.append(Verdict(item.row, False, False, why, item.value))
        elif isinstance(item, Ratio):
            verdicts.append(judge_ratio(item, factor, share))
        else:
            verdicts.append(judge_count(item, factor))
    return Result(factor, verdicts)
