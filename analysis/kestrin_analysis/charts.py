"""Charts of every command, drawn with matplotlib's Agg backend (no display needed) and published
whole: ratios with their intervals against 1.0, distributions side by side, and curves on axes
that span their values, what reaches past an edge cut and marked there, with the legend beside
the panels."""

import io

import matplotlib
import matplotlib.lines
import matplotlib.patches
import matplotlib.ticker
import numpy as np

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from .publish import write_whole  # noqa: E402

DPI = 100
# Colours told apart also in print and by most readers with a colour vision deficiency.
COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2",
           "#7f7f7f", "#bcbd22")


def figure(width_px, height_px, rows=1, columns=1):
    fig, axes = plt.subplots(rows, columns, figsize=(width_px / DPI, height_px / DPI), dpi=DPI,
                             squeeze=False)
    return fig, axes


def panel_span(values, scale, top=None):
    """The axis span: the values with a margin (a ratio's always around 1), at most up to top,
    past which a value is cut and marked."""
    if scale == "ratio":
        low, high = min(values + [1.0]), max(values + [1.0]) + 0.02
        return low - 0.02, high if top is None else min(high, top)
    low, high = min(values), max(values)
    if scale == "log" and low > 0:
        return low / 1.25, high * 1.25
    return 0, high * 1.1 or 1


def dodged(x, index, count):
    """Positions on a log axis moved apart a little per curve, so that intervals at one count
    stand side by side instead of on top of each other."""
    return [value * 1.04 ** (index - (count - 1) / 2) for value in x]


def clipped_curve(ax, x, values, lows, highs, span, colour, label, dashed):
    """One technique's points and intervals, cut at the span's edges: a value past an edge is a
    triangle there with the value beside it, an interval past an edge a small triangle."""
    bottom, top = span
    y = np.clip(values, bottom, top)
    ax.plot(x, y, marker="o", markersize=4, color=colour, label=label, linestyle="--" if dashed else "-",
            linewidth=1.2)
    for xi, value, low, high in zip(x, values, lows, highs):
        if low is not None:
            ax.vlines(xi, max(low, bottom), min(high, top), color=colour, linewidth=1, alpha=0.6)
            for past, edge, marker in ((high > top, top, "^"), (low < bottom, bottom, "v")):
                if past and bottom <= value <= top:
                    ax.plot(xi, edge, marker=marker, color=colour, markersize=4, alpha=0.6, clip_on=False)
        if not bottom <= value <= top:
            edge = top if value > top else bottom
            ax.plot(xi, edge, marker="^" if value > top else "v", color=colour, markersize=7, clip_on=False)
            ax.annotate(f"{value:.3g}", (xi, edge), fontsize=7, color=colour,
                        textcoords="offset points", xytext=(4, -10 if value > top else 4))


def line_handle(colour, label, dashed=False):
    """A legend entry for a curve, for a legend placed off the panels."""
    return matplotlib.lines.Line2D([], [], color=colour, marker="o", markersize=4,
                                   linestyle="--" if dashed else "-", label=label)


def marker_handle(marker, colour, label):
    return matplotlib.lines.Line2D([], [], color=colour, marker=marker, markersize=8, linestyle="none",
                                   markerfacecolor="none" if marker == "X" else colour, label=label)


def band_handle(colour, label):
    return matplotlib.patches.Patch(color=colour, label=label)


def finish_axes(ax, span, scale, cubes):
    """A panel's axes: the cubes on a log scale with a tick at each count, the values on the span
    (log only where it covers more than a factor of 10, where a linear axis would hide the small
    values; within a decade a log axis has no labelled ticks), ticks as plain numbers (62,500, not
    6.25 × 10^4)."""
    ax.set_xscale("log")
    ax.set_yscale("log" if scale == "log" and 0 < 10 * span[0] < span[1] else "linear")
    ax.set_ylim(*span)
    ax.set_xticks(sorted(set(cubes)))
    plain = matplotlib.ticker.FuncFormatter(lambda value, _: f"{value:,.6g}")
    for axis in (ax.xaxis, ax.yaxis):
        axis.set_major_formatter(plain)
        axis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    ax.set_xlabel("cubes")


def save(fig, path):
    """Writes the PNG whole (see publish.write_whole) and frees the figure."""
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=DPI)
    plt.close(fig)
    write_whole(path, buffer.getvalue())


def ratio_panel(ax, labels, estimates, title, reference=1.0):
    """One horizontal line per ratio: its value and 95 % interval, against a line at 1.0, on a log
    scale so that 0.5 and 2.0 lie as far from it; a ratio without a verdict is drawn hollow and
    grey. estimates: intervals.Estimate or None."""
    positions = range(len(labels))
    for y, estimate in zip(positions, estimates):
        if estimate is None:
            continue
        judged = estimate.reason is None
        colour = "#1f4e8c" if judged else "#999999"
        if estimate.low is not None:
            ax.hlines(y, estimate.low, estimate.high, color=colour, linewidth=2.5)
        ax.plot(estimate.value, y, "o", color=colour, markerfacecolor=colour if judged else "white")
    ax.axvline(reference, color="#c0392b", linestyle="--", linewidth=1)
    ax.set_xscale("log")
    low, high = ax.get_xlim()
    # Ticks spread over the span on the log scale, none crowding the reference.
    spread = np.geomspace(low, high, 5)[1:-1]
    apart = [tick for tick in spread if abs(np.log(tick / reference)) > 0.08 * np.log(high / low)]
    ticks = sorted({float(f"{tick:.2g}") for tick in apart} | {reference})
    ax.set_xticks(ticks, [f"{tick:g}" for tick in ticks])
    ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    ax.set_yticks(list(positions), labels)
    ax.invert_yaxis()
    ax.set_title(title, fontsize=10)
    ax.grid(axis="x", alpha=0.3)


def distribution_panel(ax, labels, samples, title, ylabel):
    """One box per row (quartiles, whiskers to the 5th and 95th percentiles), rows side by side."""
    ax.boxplot(samples, whis=(5, 95), showfliers=True, flierprops={"markersize": 2, "alpha": 0.4})
    ax.set_xticks(range(1, len(labels) + 1), labels, rotation=25, ha="right", fontsize=9)
    ax.set_ylabel(ylabel)
    ax.set_title(title, fontsize=10)
    ax.grid(axis="y", alpha=0.3)
