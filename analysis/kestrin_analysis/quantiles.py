"""The one quantile definition of every table and chart: Hyndman and Fan's type 7, linear between
the order statistics at (n - 1) p (numpy's default, R's and spreadsheets' too), so the median of an
even count is the mean of the two middle values.

Tail figures need frames enough to tell them from the slowest frame: below MIN_TAIL_FRAMES a p99
is the maximum or next to it and a 1 % low is one frame's rate, so they are None with a reason."""

import math

import numpy as np

MIN_TAIL_FRAMES = 200


def quantile(values, share):
    values = np.asarray(values, dtype=float)
    if values.size == 0:
        raise ValueError("no values to take a quantile of")
    return float(np.quantile(values, share))


def median(values):
    return quantile(values, 0.5)


def tail_reason(frames):
    """Why p99 and 1 % low are left out for this many frames, or None when they are given."""
    if frames >= MIN_TAIL_FRAMES:
        return None
    return (f"p99 and 1 % low need at least {MIN_TAIL_FRAMES} frames in a run, "
            f"this run has {frames}: below that they are the slowest frame or next to it")


def low_1pct_fps(values):
    """Frames per second over the slowest 1 % of the frames (at least one frame)."""
    ordered = np.sort(np.asarray(values, dtype=float))
    slowest = max(1, math.ceil(ordered.size / 100))
    return float(1000.0 / ordered[-slowest:].mean())


def frame_figures(values):
    """A run's frame times summarised: median, p95, maximum, and p99 and 1 % low where the run has
    frames enough (else None)."""
    values = np.asarray(values, dtype=float)
    enough = tail_reason(values.size) is None
    return {
        "median": median(values),
        "p95": quantile(values, 0.95),
        "p99": quantile(values, 0.99) if enough else None,
        "max": float(values.max()),
        "low_1pct_fps": low_1pct_fps(values) if enough else None,
    }
