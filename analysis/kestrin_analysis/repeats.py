"""How far a count moves by itself: one row of each kind counted a second time, its short and its
long run each in a process of its own, as every row's own count is. The two per-frame figures (and
start-ups) of such a row differ by d; an unchanged row counted in two builds differs the same way,
so its NEW / baseline lies within QUANTILE-t(n) times the root mean square of the relative d of the
n repeated pairs of its kind. The 0.975 quantile holds 95 % of unchanged rows for a normal noise,
but with heavy tails (noise drawn from t with 3 degrees of freedom) it held only 93 %; the 0.9875
quantile holds 95 % under both (one pair: 25.5 ×, three: 4.18 ×)."""

import math

from scipy import stats

SCOPES = ("per_frame", "startup")
QUANTILE = 0.9875


def relative_difference(first, second):
    """|second - first| as a share of the first (the row's own figure)."""
    return abs(second - first) / abs(first) if first else 0.0


def band(differences):
    """The share by which NEW / baseline of an unchanged row moves, for at least 95 % of such rows:
    t(QUANTILE, n) times the root mean square of n relative differences between two processes."""
    if not differences:
        return None
    spread = math.sqrt(sum(d * d for d in differences) / len(differences))
    return float(stats.t.ppf(QUANTILE, len(differences))) * spread


def pair(first, second):
    """A repeated row: its two processes' figures per scope and their relative difference."""
    return {scope: {"first": first[scope], "second": second[scope],
                    "difference_pct": 100 * relative_difference(first[scope], second[scope])}
            for scope in SCOPES}


def noise_of(kind, repeats):
    """A kind's band per scope, from its own repeats; a kind with none takes the largest
    difference of any repeat, as one pair. A scope whose own repeats did not move at all says
    nothing of the noise (counts are whole numbers and may repeat exactly), so it borrows too."""
    own = [r for r in repeats if r["kind"] == kind]
    borrowed = not own and bool(repeats)
    if borrowed:
        own = [max(repeats, key=lambda r: r["per_frame"]["difference_pct"])]
    if not own:
        return None
    noise = {"kind": kind, "rows": [r["row"] for r in own], "borrowed": borrowed}
    for scope in SCOPES:
        noise[scope] = band([r[scope]["difference_pct"] / 100 for r in own])
        if noise[scope] == 0:
            largest = max(r[scope]["difference_pct"] for r in repeats) / 100
            noise[scope] = band([largest])
            noise["borrowed"] = noise["borrowed"] or largest > 0
    return noise


def verdict(ratio, band_share):
    if ratio is None:
        return "not counted"
    if band_share is None:
        return "no repeat"
    return "within repeat" if abs(math.log(ratio)) <= math.log1p(band_share) else "changed"
