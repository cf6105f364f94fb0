"""The before/after written out: results.md (also printed), results.json and chart.png, the ratios
with their intervals against 1.0 and the gate's factor."""

import datetime
import os

from . import charts, diff, result_folders as folders, runs, tables
from .publish import OutputError, write_whole

CHART_WIDTH = 1600
ROW_HEIGHT = 26


def ratio_cell(ratio):
    """ "1.042 [1.010-1.075]", "n.d." when the interval holds 1.0, the reason without a verdict."""
    if ratio is None:
        return "-"
    low, high = ratio["ci95"] or (None, None)
    cell = tables.with_interval(ratio["value"], low, high, diff.RATIO_DIGITS)
    if ratio["distinguishable"] is None:
        return f"{cell} ({ratio['verdict']})"
    return cell if ratio["distinguishable"] else cell + " n.d."


def figure_pair(figure, digits):
    if figure is None:
        return "-"
    return f"{tables.fixed(figure['old'], digits)} → {tables.fixed(figure['new'], digits)}"


def gate_cell(row, results):
    if results["gate"] is None:
        return None
    if row["tripped"]:
        return "TRIPPED: " + ", ".join(row["tripped"])
    verdicts = row["gate"].values() if "judged" not in row["gate"] else [row["gate"]]
    unjudged = [v["reason"] for v in verdicts if not v["judged"]]
    return "NOT JUDGED: " + "; ".join(unjudged) if unjudged else "ok"


def timed_table(results):
    header = ["Row", "Median frame (ms)", "Median frame NEW / OLD", "p99 NEW / OLD",
              "Exec to first frame NEW / OLD", "Peak RSS NEW / OLD", "Frame / reference, NEW / OLD (verdict)"]
    lines = []
    for row in results["rows"]:
        figures = row["figures"]
        lines.append([row["row"], figure_pair(figures.get("frame_median"), 1),
                      ratio_cell(figures.get("frame_median")), ratio_cell(figures.get("frame_p99")),
                      ratio_cell(figures.get("exec_to_first_frame")), ratio_cell(figures.get("peak_rss")),
                      bare_cell(row.get("bare_change"))])
    return with_gate(header, lines, results)


def bare_cell(change):
    if change is None:
        return "- (no reference in both runs)"
    return f"/ {change['row']}: {change['old']:.3f} → {change['new']:.3f}: {ratio_cell(change)}"


def with_gate(header, lines, results):
    if results["gate"] is not None:
        header = header + [f"Gate {results['gate']['factor']:g}"]
        lines = [line + [gate_cell(row, results)] for line, row in zip(lines, results["rows"])]
    return tables.render(header, lines)


def counted_table(results):
    header = ["Row", "Per frame (M)", "Per frame NEW / OLD", "Start-up (M)", "Start-up NEW / OLD"]
    lines = []
    for row in results["rows"]:
        line = [row["row"]]
        for scope in folders.SCOPES:
            figures = row["scopes"][scope]
            line += [f"{figures['old'] / 1e6:.1f} → {figures['new'] / 1e6:.1f}", count_ratio_cell(figures)]
        lines.append(line)
    return with_gate(header, lines, results)


def count_ratio_cell(figures):
    if figures["ratio"] is None:
        return "-"
    cell = f"{figures['ratio']:.4f}"
    if figures["repeat_band"] is not None:
        cell += f" (repeat ±{100 * figures['repeat_band']:.2f} %)"
        if not figures["changed"]:
            cell += " within repeat"
    return cell


# The split's parts as the instruction count's own table names them, in its order.
SPLIT_NAMES = {"own": "own code", "engine": "engine (libOgre*, plug-ins)", "input": "input (libOIS)",
               "gl": "GL driver and rasteriser", "c_cpp": "C and C++ libraries", "other": "other"}


def split_tables(results):
    lines = []
    for scope, title in diff.COUNT_SCOPES.items():
        found = {c for row in results["rows"] for c in row["scopes"][scope]["split"]}
        categories = [c for c in SPLIT_NAMES if c in found] + sorted(found - set(SPLIT_NAMES))
        body = [[row["row"], *(split_cell(row["scopes"][scope]["split"].get(c)) for c in categories)]
                for row in results["rows"]]
        lines += ["", f"## {title.capitalize()}, by who spends them: OLD → NEW (M)", "",
                  tables.render(["Row", *(SPLIT_NAMES.get(c, c) for c in categories)], body)]
    return lines


def split_cell(figure):
    if figure is None:
        return "-"
    return f"{figure['old'] / 1e6:.1f} → {figure['new'] / 1e6:.1f}"


def function_lines(results):
    lines = ["", "## The functions whose counts changed most (instructions, NEW - OLD)"]
    for row in results["rows"]:
        for scope, title in diff.COUNT_SCOPES.items():
            changed = row["functions"][scope]
            lines += ["", f"{row['row']}, {title}:", ""]
            if changed is None:
                lines.append("- no rows/<row>.tsv in one of the folders")
                continue
            lines += [f"- {change['change']:+.0f}  {change['function']}" for change in changed] or ["- none changed"]
    return lines


def curve_lines(results):
    if "curves" not in results:
        return []
    unit = "ms" if results["compared"] == folders.SWEEP else "M instructions"
    header = ["Curve", f"Floor ({unit}) OLD → NEW", f"Floor change ({unit})",
              "Per cube OLD → NEW (ns)" if unit == "ms" else "Per cube OLD → NEW (instructions)",
              "Per cube change"]
    body = []
    for curve in results["curves"]:
        if curve["floor"] is None:
            body.append([curve["curve"], curve["reason"], "-", "-", "-"])
            continue
        body.append([curve["curve"], figure_pair(curve["floor"], 2), change_cell(curve["floor"], 2),
                     figure_pair(curve["cost"], 1), change_cell(curve["cost"], 1)])
    return ["", "## Floor and cost per cube: frame = floor + cost × cubes, weighted by 1 / frame², each round "
            "fitted on its own; the change NEW - OLD with its 95 % Welch interval over the rounds", "",
            tables.render(header, body)]


def change_cell(figure, digits):
    cell = f"{figure['change']:+.{digits}f}"
    if figure["ci95"] is None:
        return cell
    cell += f" [{figure['ci95'][0]:+.{digits}f} to {figure['ci95'][1]:+.{digits}f}]"
    return cell if figure["distinguishable"] else cell + " n.d."


def timed(results):
    return results["compared"] in (folders.COMPARE, folders.SWEEP)


def markdown(results):
    old, new = results["old"], results["new"]
    lines = [f"# Kestrin before/after: {folders.KIND_NAMES[results['compared']]}", "",
             f"OLD: {old['folder']} ({old['date']}, commit {old['commit']})",
             f"NEW: {new['folder']} ({new['date']}, commit {new['commit']})", "",
             tables.render(["", "OLD", "NEW", ""], [[f["fact"], f["old"], f["new"], "differs" if f["differs"] else ""]
                                                   for f in results["machine"]]), ""]
    if results["warning"]:
        lines += [f"Warning: {results['warning']}.", ""]
    if timed(results):
        lines += [diff.DRIFT_HEADER, ""]
    lines += [f"Method: {results['method']}.", ""]
    if timed(results):
        lines += ["[a-b]: 95 % interval; n.d.: not distinguishable, the interval holds 1.0.", "",
                  timed_table(results)]
    else:
        lines += [counted_table(results)] + split_tables(results)
    lines += curve_lines(results)
    if not timed(results):
        lines += function_lines(results)
    for side in ("old", "new"):
        if results[f"only_in_{side}"]:
            lines += ["", f"Only in {side.upper()} (not compared): {', '.join(results[f'only_in_{side}'])}"]
    gate = results["gate"]
    if gate is not None:
        lines += ["", f"Gate {gate['factor']:g}, judged by {gate['judged_by']}; rule: {gate['rule']}.", "",
                  *gate["lines"]]
    return "\n".join(lines) + "\n"


def panels(results):
    """(title, labels, estimates) of the chart: one panel per figure, one line per row."""
    rows = results["rows"]
    if timed(results):
        found = [(title + ", NEW / OLD", [(r["row"], r["figures"].get(f)) for r in rows])
                 for f, title in diff.TIMED_FIGURES.items()]
        found.append(("frame / reference, NEW / OLD", [(r["row"], r.get("bare_change")) for r in rows]))
    else:
        found = [(title + " instructions, NEW / OLD (line: how far the repeats say a count moves by itself)",
                  [(r["row"], count_as_ratio(r["scopes"][s])) for r in rows if r["scopes"][s]["ratio"] is not None])
                 for s, title in diff.COUNT_SCOPES.items()]
    return [(title, [(label, diff.estimate_of(ratio)) for label, ratio in shown if ratio])
            for title, shown in found if any(ratio for _, ratio in shown)]


def count_as_ratio(figures):
    """A count's NEW / OLD as the chart draws a ratio: the repeat's band as its line, or none."""
    value, band = figures["ratio"], figures["repeat_band"] or 0.0
    return {"value": value, "ci95": [value / (1 + band), value * (1 + band)], "rounds": diff.COUNTED}


def chart(results, path):
    drawn = panels(results)
    height = 200 + (ROW_HEIGHT * max(len(shown) for _, shown in drawn) + 80) * len(drawn)
    fig, axes = charts.figure(CHART_WIDTH, height, rows=len(drawn))
    old, new = results["old"], results["new"]
    fig.suptitle(f"Kestrin before/after, {folders.KIND_NAMES[results['compared']]}: NEW {new['commit']} "
                 f"({new['date']}) / OLD {old['commit']} ({old['date']}), "
                 + ("95 % intervals" if timed(results) else "the counts") + " against 1.0", fontsize=11)
    for ax, (title, shown) in zip(axes[:, 0], drawn):
        charts.ratio_panel(ax, [label for label, _ in shown], [estimate for _, estimate in shown], title)
        if results["gate"] is not None:
            ax.axvline(results["gate"]["factor"], color="#e67e22", linestyle=":", linewidth=1.5)
    fig.tight_layout(rect=(0, 0, 1, 0.96))
    charts.save(fig, path)


def fresh_folder(parent):
    """A new folder PARENT/<UTC date>T<time>[-N]."""
    try:
        os.makedirs(parent, exist_ok=True)
        stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H-%M-%S")
        for n in range(1, 1000):
            out = os.path.join(parent, stamp if n == 1 else f"{stamp}-{n}")
            try:
                os.mkdir(out)
                return out
            except FileExistsError:
                continue
    except OSError as error:
        raise OutputError(f"cannot make an output folder in '{parent}': {error.strerror or error}")
    raise OutputError(f"cannot make an output folder in '{parent}': every name of this second is taken")


def write(results, out):
    """Into the folder out (made by fresh_folder)."""
    text = markdown(results)
    runs.write_json(os.path.join(out, "results.json"), results)
    write_whole(os.path.join(out, "results.md"), text)
    chart(results, os.path.join(out, "chart.png"))
    return text
