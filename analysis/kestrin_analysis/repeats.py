"""How far a count moves by itself: one row of each kind counted a second time, its short and its
long run each in a process of its own, as every row's own count is. The two per-frame figures (and
start-ups) of such a row differ by d; an unchanged row counted in two builds differs the same way,
so its NEW / baseline lies, for 95 % of unchanged rows, within t(0.975, n) times the root mean
square of the relative d of the n repeated pairs of its kind (one pair: t = 12.7)."""

import math

from scipy import stats

SCOPES = ("per_frame", "startup")


def relative_difference(first, second):
    return abs(first - second) / ((abs(first) + abs(second)) / 2) if first or second else 0.0


def band(differences):
    """The share by which NEW / baseline of an unchanged row moves, 95 %: t(0.975, n) times the
    root mean square of n relative differences between two processes."""
    if not differences:
        return None
    spread = math.sqrt(sum(d * d for d in differences) / len(differences))
    return float(stats.t.ppf(0.975, len(differences))) * spread


def pair(first, second):
    """A repeated row: its two processes' figures per scope and their relative difference."""
    return {scope: {"first": first[scope], "second": second[scope],
                    "difference_pct": 100 * relative_difference(first[scope], second[scope])}
            for scope in SCOPES}


def noise_of(kind, repeats):
    """A kind's band per scope, from its own repeats; a kind with none takes the largest
    difference of any repeat, as one pair."""
    own = [r for r in repeats if r["kind"] == kind]
    borrowed = not own and bool(repeats)
    if borrowed:
        own = [max(repeats, key=lambda r: r["per_frame"]["difference_pct"])]
    if not own:
        return None
    return {"kind": kind, "rows": [r["row"] for r in own], "borrowed": borrowed,
            **{scope: band([r[scope]["difference_pct"] / 100 for r in own]) for scope in SCOPES}}


def verdict(ratio, band_share):
    if ratio is None:
        return "not counted"
    if band_share is None:
        return "no repeat"
    return "within repeat" if abs(math.log(ratio)) <= math.log1p(band_share) else "changed"
