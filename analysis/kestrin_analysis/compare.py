"""The compare (scripts/bench.sh): per row its median frame, tail figures and start-up with their
intervals, each row set against v1_static, against the bare-engine row of its scene and, where it
has one, its roll against the matched plain roll; written as results.json, results.md (also
printed), chart.png and chart.tsv."""

import os

from . import charts, intervals, kinds, quantiles, runs, tables
from .baseline import BASELINE_SUFFIX, builds_line
from .catalog import REFERENCE_ROW, bare_row_of
from .machine import record_facts
from .publish import write_whole

RATIO_DIGITS = 3
FIGURE_DIGITS = 4
CHART_SIZE = (1600, 1000)


def split_build(name):
    """(the row's name within its build, the suffix naming the build: "" for NEW)."""
    if name.endswith(BASELINE_SUFFIX):
        return name[:-len(BASELINE_SUFFIX)], BASELINE_SUFFIX
    return name, ""


def rounded(value, digits=FIGURE_DIGITS):
    return None if value is None else round(value, digits)


def interval_json(estimate, digits=FIGURE_DIGITS):
    if estimate is None or estimate.low is None:
        return None
    return [rounded(estimate.low, digits), rounded(estimate.high, digits)]


def ratio_json(estimate):
    """A ratio with its interval and verdict, judged on the bounds as written."""
    if estimate is None:
        return None
    distinguishable = estimate.distinguishable(RATIO_DIGITS)
    verdict = estimate.reason or ("distinguishable" if distinguishable else "not distinguishable")
    return {"value": rounded(estimate.value, RATIO_DIGITS), "ci95": interval_json(estimate, RATIO_DIGITS),
            "distinguishable": distinguishable, "rounds": estimate.rounds, "verdict": verdict}


def per_round(records, pick):
    """round -> the values the pick finds in that round's record (a trace, or one figure)."""
    found = {}
    for record in records:
        value = pick(record)
        if value is None:
            continue
        found[record["round"]] = value if isinstance(value, list) else [value]
    return found


def trace(record):
    return record["frame_trace_ms"]


def startup(record):
    return record.get("startup_ms", {}).get("exec_to_first_frame")


def figure_of(name):
    """A tail figure of one run's trace, by the one quantile definition."""
    def figure(values):
        return quantiles.frame_figures(values)[name]
    return figure


class Row:
    def __init__(self, name, records):
        self.name = name
        self.records = sorted(records, key=lambda record: record["round"])
        first = self.records[0]
        self.variant = first["variant"]
        self.label = first["label"] if name == runs.row_name({**first, "row": None}) else name
        self.frames = per_round(self.records, trace)
        self.startups = per_round(self.records, startup)
        self.enough_frames = quantiles.tail_reason(min(len(v) for v in self.frames.values())) is None


def paired_or_none(row, other, pick):
    """The paired ratio of a figure of two rows, None without the other row or a shared round."""
    if other is None or not set(pick(row)) & set(pick(other)):
        return None
    return intervals.paired_ratio(pick(row), pick(other))


def frames_of(row):
    return row.frames


def startups_of(row):
    return row.startups


def summarise(row, rows, online_cpus):
    frames = row.frames
    median = intervals.round_figure_interval(frames)
    round_medians = [quantiles.median(values) for values in frames.values()]
    tails = {}
    for name in ("p95", "p99", "low_1pct_fps"):
        tails[name] = (intervals.round_figure_interval(frames, figure_of(name))
                       if name == "p95" or row.enough_frames else None)
    startup_estimate = intervals.round_figure_interval(row.startups) if row.startups else None
    loads = [value for record in row.records for value in record["load_average"].values()]
    summary = {
        "row": row.name,
        "variant": row.variant,
        "tuning": row.records[0].get("tuning"),
        "label": row.label,
        "rounds": len(row.records),
        "frame_ms": {
            "median": rounded(median.value), "median_ci95": interval_json(median),
            "outlier_rounds": intervals.outliers_json(median),
            "min": rounded(min(round_medians)), "max": rounded(max(round_medians)),
            "p95": rounded(tails["p95"].value), "p95_ci95": interval_json(tails["p95"]),
            "p99": rounded(tails["p99"] and tails["p99"].value), "p99_ci95": interval_json(tails["p99"]),
        },
        "low_1pct_fps": rounded(tails["low_1pct_fps"] and tails["low_1pct_fps"].value),
        "low_1pct_fps_ci95": interval_json(tails["low_1pct_fps"]),
        "exec_to_first_frame_ms": rounded(startup_estimate and startup_estimate.value),
        "exec_to_first_frame_ms_ci95": interval_json(startup_estimate),
        "highest_load_average": max(loads),
        "busy": max(loads) > online_cpus,
    }
    name, build = split_build(row.name)
    summary["ratio_to_v1_static"] = ratio_json(paired_or_none(row, rows.get(REFERENCE_ROW + build), frames_of))
    if "@" in name:
        # A row run again under a name of its own: set against the row itself, an A/A test.
        summary["ratio_to_same_row"] = ratio_json(
            paired_or_none(row, rows.get(name.partition("@")[0] + build), frames_of))
    baseline = rows.get(row.name + BASELINE_SUFFIX) if not build else None
    if baseline:
        # NEW against the baseline's build of the same row, round by round.
        summary["baseline"] = {
            "row": baseline.name,
            "frame_ratio": ratio_json(paired_or_none(row, baseline, frames_of)),
            "exec_to_first_frame_ratio": ratio_json(paired_or_none(row, baseline, startups_of)),
        }
    bare_name = bare_row_of(row.variant)
    if bare_name:
        bare_name += build
        bare = rows.get(bare_name)
        summary["bare_engine"] = {
            "row": bare_name,
            "frame_ratio": ratio_json(paired_or_none(row, bare, frames_of)),
            "exec_to_first_frame_ratio": ratio_json(paired_or_none(row, bare, startups_of)),
        }
    rolls = per_round(row.records, lambda r: r.get("roll_baseline", {}).get("roll_trace_ms"))
    if rolls and min(len(trace) for trace in rolls.values()) >= 2:
        plains = per_round(row.records, lambda r: r.get("roll_baseline", {}).get("plain_trace_ms"))
        # The program lets the plain loop go first in even frames, the roll in odd ones.
        summary["roll_vs_plain"] = ratio_json(
            intervals.positional_ratio(rolls, plains, lambda frame: frame % 2 == 1))
    return summary


def analyse(records, facts):
    """results.json's content from the runs' records and the run's facts."""
    named = {}
    for record in records:
        named.setdefault(runs.row_name(record), []).append(record)
    settings = facts["settings"]
    order = [name for name in settings.get("rows", list(named)) if name in named]
    order += [name for name in named if name not in order]
    rows = {name: Row(name, named[name]) for name in order}
    machine = {**facts["machine"], **record_facts(records)}
    machine["load_average"] = {"start": records[0]["load_average"]["start"],
                               "end": records[-1]["load_average"]["end"]}
    summaries = [summarise(rows[name], rows, machine.get("online_cpus") or 1) for name in order]
    shortest = min(len(record["frame_trace_ms"]) for record in records)
    return {
        **kinds.stamp(kinds.COMPARE),
        "machine": machine,
        "settings": {**settings, "intervals": intervals.METHOD, "quantiles": "Hyndman-Fan type 7",
                     "tail_figures": quantiles.tail_reason(shortest)},
        "rows": summaries,
        "failures": facts.get("failures", []),
        "records": records,
    }


def ratio_cell(ratio):
    if ratio is None:
        return "-"
    low, high = (ratio["ci95"] or [None, None])
    cell = tables.with_interval(ratio["value"], low, high, RATIO_DIGITS)
    if ratio["distinguishable"] is None:
        return f"{cell} ({ratio['verdict']})"
    return cell if ratio["distinguishable"] else cell + " n.d."


def figure_cell(value, ci, digits):
    low, high = (ci or [None, None])
    return tables.with_interval(value, low, high, digits)


HEADER = ["Row", "Median frame (ms)", "Spread of rounds (ms)", "p95 (ms)", "p99 (ms)", "1% low (fps)",
          "Exec to first frame (ms)", "Frame / bare engine", "Exec to first frame / bare engine",
          "Frame / v1_static", "Roll / matched plain roll"]


COPY_HEADER = "Frame / same row"
BASELINE_HEADER = ["Frame / baseline", "Exec to first frame / baseline"]


def table_row(summary, copies, baseline):
    frame = summary["frame_ms"]
    bare = summary.get("bare_engine") or {}
    label = summary["label"]
    if summary["row"] == "v2_static":
        label += " (on this engine: plain instance batches whose cubes do not move)"
    if summary["busy"]:
        label += " (BUSY)"
    return [label,
            figure_cell(frame["median"], frame["median_ci95"], 1),
            f"{tables.fixed(frame['min'], 1)} - {tables.fixed(frame['max'], 1)}",
            figure_cell(frame["p95"], frame["p95_ci95"], 1),
            figure_cell(frame["p99"], frame["p99_ci95"], 1),
            figure_cell(summary["low_1pct_fps"], summary["low_1pct_fps_ci95"], 1),
            figure_cell(summary["exec_to_first_frame_ms"], summary["exec_to_first_frame_ms_ci95"], 0),
            ratio_cell(bare.get("frame_ratio")),
            ratio_cell(bare.get("exec_to_first_frame_ratio")),
            ratio_cell(summary["ratio_to_v1_static"]),
            ratio_cell(summary.get("roll_vs_plain")),
            *([ratio_cell(summary.get("ratio_to_same_row"))] if copies else []),
            *([ratio_cell((summary.get("baseline") or {}).get(key))
               for key in ("frame_ratio", "exec_to_first_frame_ratio")] if baseline else [])]


def markdown(results):
    m, s = results["machine"], results["settings"]
    copies = any("ratio_to_same_row" in summary for summary in results["rows"])
    baseline = any("baseline" in summary for summary in results["rows"])
    order = s.get("order") or {}
    lines = [
        f"# Kestrin compare, {m['date']}",
        "",
        f"{m['online_cpus']} CPUs online ({m['cpu_model']}); the runs could use {m['cpus']}, pinned to: "
        f"{m['pinned_to']} (the processes' own affinity); llvmpipe threads: {m['llvmpipe_threads']}; "
        f"load average {m['load_average']['start']} at the start, {m['load_average']['end']} at the end",
        f"{m['gl_renderer']}, {m['render_system']}, OGRE {m['engine_version']}, {m['kernel']}, "
        + builds_line(m, s),
        f"Rounds: {s['rounds']}; frames per run: {s['warmup']} warm-up, {s['frames']} measured; "
        f"order: {order.get('method', 'as listed')}"
        + (f" (seed {order['seed']})" if order.get("method") == "random" else "")
        + ". Each row's figures are geometric means over the rounds of each round's figure; "
        "the spread is that of the rounds' medians.",
        f"[a-b]: 95 % interval, {s['intervals']}. n.d.: not distinguishable, the ratio's interval holds 1.0. "
        f"Below {intervals.MIN_VERDICT_ROUNDS} rounds a ratio's interval is shown with "
        f"\"{intervals.TOO_FEW_ROUNDS}\"; one round gives no interval.",
        f"v2 rows: the engine 2.x scene interface runs on the installed OGRE {m['engine_version']} "
        "(no 2.x engine is packaged for this machine); its figures are not those of a 2.x engine.",
        "Bare engine: the same scene on OGRE alone (kestrin_plain_field), no overlay, no input, no checks "
        "of the scene's media (only of its files' kinds); each row is set against the bare row of its kind of scene. Exec to first frame: from the "
        "exec of each row's own process to its first swapped frame, one clock for every row.",
        "Roll / matched plain roll: the roll going first against the plain loop going first, and second "
        "against second, per round.",
        "",
        *(["Baseline: each row and its ROW@baseline ran as processes of their own in every round, in one "
           "order over both builds' rows; NEW / baseline is paired per round, so what the machine did in a "
           "round acts on both.", ""] if baseline else []),
        tables.render(HEADER + ([COPY_HEADER] if copies else []) + (BASELINE_HEADER if baseline else []),
                      [table_row(summary, copies, baseline) for summary in results["rows"]]),
    ]
    if s.get("tail_figures"):
        lines += ["", f"p99 and 1% low \"-\": {s['tail_figures']}."]
    outliers = [f"{summary['row']}: {intervals.outliers_text(summary['frame_ms']['outlier_rounds'])}"
                for summary in results["rows"] if summary["frame_ms"].get("outlier_rounds")]
    if outliers:
        lines += ["", f"Outlier rounds, left out of the row's median frame and its interval (from "
                  f"{intervals.OUTLIER_ROUNDS_FROM} rounds on, a round beyond {intervals.OUTLIER_SPREADS:g} robust "
                  f"deviations and a factor of {intervals.OUTLIER_FACTOR:g} from the rounds' median): "
                  + "; ".join(outliers) + "."]
    busy = [summary for summary in results["rows"] if summary["busy"]]
    if busy:
        lines += ["", f"Warning: the machine was busy during {', '.join(b['row'] for b in busy)} (BUSY): a load "
                  f"average above its {m['online_cpus']} CPUs "
                  f"(highest {max(b['highest_load_average'] for b in busy)}); "
                  "their figures include other work's."]
    if results["failures"]:
        lines += ["", "Failed runs (not in the figures):", *(f"- {failure}" for failure in results["failures"])]
    return "\n".join(lines) + "\n"


def chart_figures(results):
    """chart.tsv: the figures the chart draws, so that they can be read back."""
    header = ["index", "row", "median_ms", "ci95_low_ms", "ci95_high_ms", "p95_ms", "p99_ms",
              "ratio_to_v1_static", "ratio_ci95_low", "ratio_ci95_high"]
    lines = ["\t".join(header)]
    for index, summary in enumerate(results["rows"]):
        frame = summary["frame_ms"]
        ratio = summary["ratio_to_v1_static"] or {}
        ci = frame["median_ci95"] or [None, None]
        rci = ratio.get("ci95") or [None, None]
        cells = [index, summary["row"], frame["median"], ci[0], ci[1], frame["p95"], frame["p99"],
                 ratio.get("value"), rci[0], rci[1]]
        lines.append("\t".join("" if cell is None else str(cell) for cell in cells))
    return "\n".join(lines) + "\n"


class Ratio:
    """A ratio of results.json as the chart panel draws it."""

    def __init__(self, ratio):
        self.value = ratio["value"]
        self.low, self.high = ratio["ci95"] or [None, None]
        self.reason = None if ratio["distinguishable"] is not None else ratio["verdict"]


def chart(results, path):
    summaries = results["rows"]
    panels = [
        ("Frame / v1_static", lambda s: s["ratio_to_v1_static"]),
        ("Frame / bare engine", lambda s: (s.get("bare_engine") or {}).get("frame_ratio")),
        ("Roll / matched plain roll", lambda s: s.get("roll_vs_plain")),
        ("Frame / same row (a row run twice)", lambda s: s.get("ratio_to_same_row")),
        ("Frame / baseline (NEW / the baseline's build)", lambda s: (s.get("baseline") or {}).get("frame_ratio")),
    ]
    panels = [(title, pick) for title, pick in panels if any(pick(s) for s in summaries)]
    fig, _ = charts.figure(*CHART_SIZE)
    fig.clf()
    grid = fig.add_gridspec(2, max(len(panels), 1), height_ratios=[1, 1.2], hspace=0.45, wspace=0.7,
                            left=0.12, right=0.98, top=0.9, bottom=0.14)
    m = results["machine"]
    fig.suptitle(f"Kestrin compare {m['date']}: {m['cpus']} of {m['online_cpus']} CPUs (pinned to "
                 f"{m['pinned_to']}), {m['gl_renderer']}, OGRE {m['engine_version']}; "
                 "ratios with 95 % intervals against 1.0", fontsize=11)
    for column, (title, pick) in enumerate(panels):
        shown = [(s["row"], pick(s)) for s in summaries if pick(s)]
        ax = fig.add_subplot(grid[0, column])
        charts.ratio_panel(ax, [name for name, _ in shown], [Ratio(r) for _, r in shown], title)
    ax = fig.add_subplot(grid[1, :])
    samples = [[frame for record in results["records"] if runs.row_name(record) == s["row"]
                for frame in record["frame_trace_ms"]] for s in summaries]
    charts.distribution_panel(ax, [s["row"] for s in summaries], samples,
                              "Every measured frame of each row, all rounds (box: quartiles; whiskers: "
                              "5th-95th percentile)", "frame time (ms)")
    charts.save(fig, path)


def write(results, out):
    runs.write_json(os.path.join(out, "results.json"), results)
    text = markdown(results)
    write_whole(os.path.join(out, "results.md"), text)
    write_whole(os.path.join(out, "chart.tsv"), chart_figures(results))
    chart(results, os.path.join(out, "chart.png"))
    return text
