"""The sweep's points, from its settings: every view, side, mode, technique and instances per
batch asked for, and the command line of a point's program."""

from kestrin_analysis.catalog import BATCHED, GL_FLOORS, Point

# The programs' own view, which programs without a view choice draw too.
DEFAULT_VIEW = "fixed"


def points_of(settings):
    """Every point, view by view, side by side. Static geometry cannot roll; only the instancing
    techniques have batches to size."""
    return [Point(view, mode, technique, side, size)
            for view in settings.views
            for side in settings.sides
            for mode in settings.modes
            for technique in settings.techniques
            if not (technique == "static-geometry" and mode == "dynamic")
            for size in (settings.per_batch if technique in BATCHED and settings.per_batch else [None])]


def program_line(point, settings):
    """The point's program and its arguments: a GL floor's, the bare engine's or the benchmark
    program's."""
    if point.technique in GL_FLOORS:
        line = ["kestrin_raw_gl"]
        if point.mode == "static":
            line.append("--static")
        if point.technique == "raw-gl-pretransformed":
            line += ["--floor", "pretransformed"]
    elif settings.engine == "bare":
        line = ["kestrin_plain_field", "--scene", point.mode, "--technique", point.technique]
    else:
        line = [f"kestrin_bench_v1_{point.mode}", "--technique", point.technique]
    line += ["--side", str(point.side)]
    if point.per_batch:
        line += ["--per-batch", str(point.per_batch)]
    if point.view != DEFAULT_VIEW:
        line += ["--view", point.view]
    if point.view == "partial" and settings.share:
        line += ["--share", settings.share]
    if settings.window:
        line += ["--window", settings.window]
    return line
