"""The sweep's results.json, results.md and charts from its records: per view, mode, technique and
side a point whose frame time and interval come from the rounds' medians (the spread between
processes, which pooled frames leave out); per technique the weighted line floor + k * cubes, its
bend and the local slopes; with the whole field in view, which technique is cheapest at each side
and by how much. A point where almost nothing is drawn is flagged, since it measures the scene
graph rather than the technique, and so is one whose picture differs from the GL floor's."""

import math
import os


from . import charts, fit, intervals, kinds, quantiles, tables
from .baseline import BASELINE_SUFFIX, builds_line
from .catalog import GL_FLOORS
from .records import Fields, InputError, check_benchmark_record, read_lines
from .runs import write_json
from .publish import write_whole

# Fewer cubes than this drawn, and a comparison measures the per-node work around them.
FEW_CUBES = 100
CUBE_TRIANGLES = 12
POINT_FIELDS = ("name", "view", "mode", "technique", "side", "engine")
METHOD = ("each point: the geometric mean of its rounds' median frames with a 95 % t-interval on "
          "their logs (rounds - 1 degrees of freedom); a round's median is one process, so the "
          "interval carries the spread between processes")


def load(path):
    loaded = []
    for line, record in read_lines(path):
        where = f"{path} line {line}"
        check_benchmark_record(where, record)
        fields = Fields(where, record)
        fields.get("round", "count")
        point = fields.nested("point")
        for name in POINT_FIELDS:
            point.get(name, "count" if name == "side" else "text")
        fields.nested("field").get("cubes", "positive")
        loaded.append(record)
    return loaded


def load_failures(path):
    """One failure a line: point, round, incomplete (0 or 1), log, reason, tab-separated."""
    if not path or not os.path.exists(path):
        return []
    failures = []
    with open(path, encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            if not line.strip():
                continue
            parts = line.rstrip("\n").split("\t", 4)
            if len(parts) != 5 or not parts[1].isdigit() or parts[2] not in ("0", "1"):
                raise InputError(f"{path} line {number}", "must be POINT, ROUND, 0|1, LOG, REASON "
                                 "separated by tabs")
            failures.append({"point": parts[0], "round": int(parts[1]), "incomplete": parts[2] == "1",
                             "log": parts[3], "reason": parts[4]})
    return failures


def in_view(record):
    """What the record says was in view and drawn, and whether that is too little to compare
    techniques. Cubes drawn are those the last frame's draws submitted (a batch drawn whole counts
    whole); records older than that count have none (None)."""
    view = record.get("view") or {}
    field = record.get("field") or {}
    stats = record.get("engine_stats") or {}
    cubes = view.get("cubes_in_frustum", field.get("drawn_cubes"))
    drawn = view.get("cubes_drawn")
    triangles = view.get("triangles", stats.get("triangles"))
    why = None
    if view.get("nothing_in_view"):
        why = "no cube in view"
    elif drawn is not None and drawn < FEW_CUBES:
        why = f"{drawn} cubes drawn"
    elif drawn is None and cubes is not None and cubes < FEW_CUBES:
        why = f"{cubes} cubes in view"
    elif triangles is not None and triangles < FEW_CUBES * CUBE_TRIANGLES:
        why = f"{triangles} triangles drawn"
    return {"cubes": cubes, "drawn": drawn, "triangles": triangles,
            "batches": view.get("batches", stats.get("batches")),
            "nothing_in_view": bool(view.get("nothing_in_view", False)), "almost_nothing_drawn": why}


def ns_per_cube(frame_ms, field, seen):
    """A frame's nanoseconds per cube drawn, or, for a record without that count, per cube of the
    whole field; with which of the two it is. None when no cube was drawn."""
    if seen["drawn"] is None:
        return frame_ms * 1e6 / field["cubes"], "field"
    return (frame_ms * 1e6 / seen["drawn"] if seen["drawn"] else None), "drawn"


def estimate_json(estimate):
    if estimate is None:
        return None
    return {"value": estimate.value, "low": estimate.low, "high": estimate.high,
            "rounds": estimate.rounds, "note": estimate.reason}


def round_medians(records):
    return {record["round"]: quantiles.median(record["frame_trace_ms"]) for record in records}


def median_of(records, getter):
    values = [v for v in (getter(r) for r in records) if v is not None]
    return quantiles.median(values) if values else None


def summarise_point(records):
    first = records[0]
    point, field = first["point"], first["field"]
    medians = round_medians(records)
    frame = intervals.log_t_interval([medians[r] for r in sorted(medians)], sorted(medians))
    seen = in_view(first)
    per_cube, per_cube_of = ns_per_cube(frame.value, field, seen)
    return {
        **{name: point[name] for name in POINT_FIELDS},
        "per_batch": point.get("per_batch"),
        "cubes": field["cubes"],
        "rounds": len(records),
        "batches": field.get("batches"),
        "instances_per_batch": field.get("instances_per_batch"),
        "frame_ms": {"median": frame.value, "low": frame.low, "high": frame.high,
                     "note": frame.reason, "outlier_rounds": intervals.outliers_json(frame),
                     "round_numbers": sorted(medians),
                     "round_medians": [medians[r] for r in sorted(medians)]},
        "ns_per_cube": per_cube,
        "ns_per_cube_of": per_cube_of,
        "peak_rss_kb": median_of(records, lambda r: r.get("peak_rss_kb")),
        "exec_to_first_frame_ms": median_of(records, lambda r: (r.get("startup_ms") or {}).get("exec_to_first_frame")),
        "field_ms": median_of(records, lambda r: (r.get("startup_ms") or {}).get("field")),
        "own_work_share": median_of(records, lambda r: (r.get("own_work") or {}).get("share")),
        "in_view": seen,
        "screenshot": next((r["screenshot"] for r in records if r.get("screenshot")), None),
        "picture": next((r["picture"] for r in records if r.get("picture")), None),
        "ratio_to_entities": None,
        "ratio_to_cheapest": None,
    }


def picture_differs(point):
    picture = point.get("picture")
    return bool(picture) and picture.get("matches") is False


def paired(records_of, numerator, denominator):
    """The ratio of two points' frames over the rounds both ran in, or None."""
    top, bottom = records_of.get(numerator), records_of.get(denominator)
    if not top or not bottom:
        return None
    top, bottom = round_medians(top), round_medians(bottom)
    if not set(top) & set(bottom):
        return None
    return intervals.paired_ratio({r: [v] for r, v in top.items()}, {r: [v] for r, v in bottom.items()})


def curve_key(point):
    return (point["view"], point["mode"], point["engine"], point["technique"], point.get("per_batch"))


def same_place(point):
    """Points drawn in the same view and mode, by the same engine, of the same field; batch sizes
    are what an instancing technique chooses there."""
    return (point["view"], point["mode"], point["engine"], point["side"])


def term_json(term):
    return None if term is None else {"value": term.value, "low": term.low, "high": term.high}


def summarise_curve(points):
    points = sorted(points, key=lambda p: p["cubes"])
    sides = [(p["cubes"], dict(zip(p["frame_ms"]["round_numbers"], p["frame_ms"]["round_medians"]))) for p in points]
    line = fit.line_over_rounds(fit.rounds_of_points(sides))
    startup = [(p["cubes"], p["exec_to_first_frame_ms"]) for p in points if p["exec_to_first_frame_ms"]]
    first = points[0]
    return {
        "view": first["view"], "mode": first["mode"], "engine": first["engine"],
        "technique": first["technique"], "per_batch": first.get("per_batch"),
        "sides": [p["side"] for p in points],
        "floor_ms": term_json(line.floor) if line else None,
        "ns_per_cube_fit": term_json(line.per_cube.scaled(1e6)) if line else None,
        "fit_rounds": line.rounds if line else 0,
        "fit_outliers": [{"side": points[index]["side"], "round": number}
                         for index, number in sorted(fit.outlier_runs(sides))],
        "bend_side": term_json(line.bend_side) if line else None,
        "local_slopes": [
            {"from_side": round(math.sqrt(x0)), "to_side": round(math.sqrt(x1)), "frame": slope}
            for x0, x1, slope in fit.local_slopes([p["cubes"] for p in points],
                                                  [p["frame_ms"]["median"] for p in points])],
        "startup_local_slopes": [
            {"from_side": round(math.sqrt(x0)), "to_side": round(math.sqrt(x1)), "startup": slope}
            for x0, x1, slope in fit.local_slopes(*zip(*startup))] if len(startup) > 1 else [],
    }


def cheapest(points, records_of):
    """With the whole field in view: per mode and side, the engine's techniques ordered by frame,
    the cheapest against the next and against each GL floor, paired over the rounds."""
    places = {}
    for point in points:
        if point["view"] == "whole":
            places.setdefault(same_place(point), []).append(point)
    verdicts = []
    for place, here in sorted(places.items(), key=lambda item: (item[0][1], item[0][3])):
        engine = sorted((p for p in here if p["technique"] not in GL_FLOORS),
                        key=lambda p: p["frame_ms"]["median"])
        if not engine:
            continue
        best = engine[0]
        verdict = {"mode": best["mode"], "side": best["side"], "engine": best["engine"],
                   "cheapest": technique_label(best), "order": [technique_label(p) for p in engine],
                   "pictures_differ": [technique_label(p) for p in engine if picture_differs(p)],
                   "next": None, "next_over_cheapest": None, "over_floors": {}}
        if len(engine) > 1:
            verdict["next"] = technique_label(engine[1])
            verdict["next_over_cheapest"] = estimate_json(paired(records_of, engine[1]["name"], best["name"]))
        for floor in (p for p in here if p["technique"] in GL_FLOORS):
            verdict["over_floors"][floor["technique"]] = estimate_json(paired(records_of, best["name"], floor["name"]))
        verdicts.append(verdict)
    return verdicts


def of_baseline(record):
    return record["point"].get("build") == "baseline"


def analyse(records, facts, failures):
    done = [r for r in records if not r.get("incomplete")]
    records_of = {}
    for record in done:
        records_of.setdefault(record["point"]["name"], []).append(record)
    # The baseline's points (--baseline) are only set against; every figure and curve is NEW's.
    points = [summarise_point(rs) for rs in records_of.values() if not of_baseline(rs[0])]
    entities = {same_place(p): p["name"] for p in points if p["technique"] == "entities"}
    cheapest_at = {}
    for point in sorted(points, key=lambda p: p["frame_ms"]["median"]):
        if point["technique"] not in GL_FLOORS:
            cheapest_at.setdefault(same_place(point), point["name"])
    for point in points:
        against = entities.get(same_place(point))
        point["ratio_to_entities"] = estimate_json(paired(records_of, point["name"], against)) if against else None
        best = cheapest_at.get(same_place(point))
        point["ratio_to_cheapest"] = estimate_json(paired(records_of, point["name"], best)) if best else None
        baseline = point["name"] + BASELINE_SUFFIX
        if baseline in records_of:
            point["ratio_to_baseline"] = estimate_json(paired(records_of, point["name"], baseline))
    curves = {}
    for point in points:
        curves.setdefault(curve_key(point), []).append(point)
    return {
        **kinds.stamp(kinds.SWEEP),
        "machine": facts["machine"],
        "settings": {**facts["settings"], "interrupted": bool(facts["settings"].get("interrupted")),
                     "method": METHOD, "fit": fit.__doc__.split("\n\n")[0].replace("\n", " ")},
        "points": sorted(points, key=lambda p: (p["view"], p["mode"], p["technique"], p["side"])),
        "curves": [summarise_curve(ps) for _, ps in sorted(curves.items(), key=lambda i: str(i[0]))],
        "cheapest": cheapest(points, records_of),
        "failures": failures,
        "records": records,
    }


# The tables.

def interval_cell(low, high, note, digits):
    if low is None:
        return note or "-"
    text = f"{tables.fixed(low, digits)} to {tables.fixed(high, digits)}"
    return text + (f" ({note})" if note and note != intervals.TOO_FEW_ROUNDS else "")


def ratio_cell(estimate, digits=2):
    if estimate is None:
        return "-"
    return tables.with_interval(estimate["value"], estimate["low"], estimate["high"], digits)


def term_cell(term, digits, scale=1.0):
    if term is None:
        return "-"
    value = term["value"] * scale
    if term["low"] is None:
        return f"{tables.fixed(value, digits)} ({intervals.ONE_ROUND})"
    return f"{tables.fixed(value, digits)} [{tables.fixed(term['low'] * scale, digits)}, {tables.fixed(term['high'] * scale, digits)}]"


def technique_label(item):
    return item["technique"] + (f" ×{item['per_batch']}" if item.get("per_batch") else "")


def picture_cell(point):
    picture = point.get("picture")
    if point["technique"] == "raw-gl":
        return "the reference"
    if not picture:
        return "not checked"
    if picture.get("matches") is None:
        return f"no picture: {picture.get('note')}"
    if picture["matches"]:
        return f"matches {picture['against']} ({picture['pixels_differing']} px differ)"
    if picture.get("pixels_differing") is None:
        return f"PICTURE DIFFERS from {picture['against']} ({picture.get('note')})"
    return (f"PICTURE DIFFERS from {picture['against']} ({picture['pixels_differing']} of "
            f"{picture['pixels_compared']} px)")


def views_of(results):
    order = results["settings"].get("views")
    seen = [v for v in (order.split(",") if isinstance(order, str) else order or [])]
    for point in results["points"]:
        if point["view"] not in seen:
            seen.append(point["view"])
    return [v for v in seen if any(p["view"] == v for p in results["points"])]


def point_table(points):
    rows = []
    for p in points:
        frame = p["frame_ms"]
        flag = p["in_view"]["almost_nothing_drawn"]
        rows.append([
            p["mode"], technique_label(p), str(p["side"]), str(p["cubes"]), tables.fixed(p["batches"], 0),
            str(p["rounds"]), tables.fixed(frame["median"], 2),
            interval_cell(frame["low"], frame["high"], frame["note"], 2),
            tables.fixed(p["ns_per_cube"], 0) + (" (per field cube)" if p["ns_per_cube_of"] == "field" else ""),
            tables.fixed(None if p["peak_rss_kb"] is None else p["peak_rss_kb"] / 1024, 0),
            tables.fixed(p["exec_to_first_frame_ms"], 0),
            "-" if p["own_work_share"] is None else f"{p['own_work_share'] * 100:.2f} %",
            ratio_cell(p["ratio_to_entities"]),
            f"ALMOST NOTHING DRAWN ({flag})" if flag else tables.fixed(p["in_view"]["cubes"], 0),
            tables.fixed(p["in_view"]["drawn"], 0),
            picture_cell(p),
        ])
    return tables.render(["Mode", "Technique", "Side", "Cubes", "Batches", "Rounds", "Frame (ms)",
                          "95 % interval (ms)", "ns per cube drawn per frame", "Peak RSS (MiB)",
                          "Start-up (ms)", "Own work", "Frame / entities [95 %]", "Cubes in view",
                          "Cubes drawn", "Picture"], rows)


def slopes_cell(slopes, key):
    return ", ".join(f"{s['from_side']}-{s['to_side']}: {s[key]:.2f}" for s in slopes) or "-"


def curve_table(curves):
    rows = []
    for c in curves:
        bend = c["bend_side"]
        floor = c["floor_ms"]
        if bend:
            bend_text = tables.with_interval(bend["value"], bend["low"], bend["high"], 0)
            if bend["value"] > max(c["sides"]):
                bend_text += " (beyond the sides swept)"
            if bend["low"] == 0:
                bend_text += " (the floor may be zero)"
        elif floor and floor["low"] is not None and c["fit_rounds"] < fit.MIN_BEND_ROUNDS:
            bend_text = f"none: a bend needs {fit.MIN_BEND_ROUNDS} rounds"
        elif floor and floor["low"] is not None:
            bend_text = "none: the floor lies below zero" if floor["high"] <= 0 else \
                "none: the cost per cube's interval reaches zero"
        else:
            bend_text = "-"
        rows.append([c["mode"], technique_label(c), term_cell(c["floor_ms"], 2), term_cell(c["ns_per_cube_fit"], 0),
                     bend_text, slopes_cell(c["local_slopes"], "frame"),
                     slopes_cell(c["startup_local_slopes"], "startup")])
    return tables.render(["Mode", "Technique", "Floor (ms) [95 %]", "k (ns per cube) [95 %]",
                          "Bend side [95 %]", "Local frame slopes (descriptive)",
                          "Local start-up slopes (descriptive)"], rows)


def outlier_lines(points, curves, view):
    """The outlier rounds left out of the points' figures and of the curves' fits, named."""
    named = [f"{p['name']}: {intervals.outliers_text(p['frame_ms']['outlier_rounds'])}"
             for p in points if p["frame_ms"].get("outlier_rounds")]
    named += [f"{technique_label(c)} {c['mode']} fit: " + ", ".join(f"side {o['side']} round {o['round']}"
                                                                   for o in c["fit_outliers"])
              for c in curves if c["view"] == view and c.get("fit_outliers")]
    if not named:
        return []
    return ["Outlier rounds (a process far slower or faster than its point's other rounds), left out: "
            + "; ".join(named) + ".", ""]


def cheapest_table(verdicts):
    floors = sorted({name for v in verdicts for name in v["over_floors"]})
    rows = []
    for v in verdicts:
        estimate = v["next_over_cheapest"]
        by = "-"
        if estimate:
            by = f"{v['next']} {ratio_cell(estimate)}×" + (f" ({estimate['note']})" if estimate["note"] else "")
        cheapest = v["cheapest"] + (" (PICTURE DIFFERS)" if v["cheapest"] in v.get("pictures_differ", []) else "")
        rows.append([v["mode"], str(v["side"]), cheapest, by]
                    + [ratio_cell(v["over_floors"].get(name)) for name in floors])
    return tables.render(["Mode", "Side", "Cheapest engine technique", "Next, its frame over the cheapest's [95 %]"]
                         + [f"Cheapest over {name} [95 %]" for name in floors], rows)


def baseline_lines(points):
    """NEW / baseline of every point, paired per round."""
    compared = [p for p in points if p.get("ratio_to_baseline")]
    if not compared:
        return []
    def cell(ratio):
        text = ratio_cell(ratio, 3)
        if ratio["note"]:
            return f"{text} ({ratio['note']})"
        return text + (" n.d." if ratio["low"] <= 1.0 <= ratio["high"] else "")

    lines = [[p["view"], p["mode"], technique_label(p), str(p["side"]), cell(p["ratio_to_baseline"])]
             for p in compared]
    return ["## Against the baseline", "",
            "Frame, NEW / baseline: each point and its POINT@baseline ran as processes of their own in every "
            "round, in one order over both builds' points; the ratio of their median frames is paired per "
            "round, with its 95 % interval.", "",
            tables.render(["view", "mode", "technique", "side", "frame, NEW / baseline"], lines), ""]


def markdown(results):
    m, s = results["machine"], results["settings"]
    lines = [f"# Kestrin sweep, {m.get('date')}", "",
             f"{m.get('online_cpus')} CPUs ({m.get('cpu_model')}), pinned to: {m.get('pinned_to') or m.get('cores_asked') or 'all'}, "
             f"llvmpipe threads: {m.get('llvmpipe_threads')}",
             f"{m.get('gl_renderer')}, {m.get('render_system')}, OGRE {m.get('engine_version')}, {m.get('kernel')}, "
             + builds_line(m, s, "points POINT"),
             f"Rounds: {s.get('rounds')}; frames per run: {s.get('warmup')} warm-up, {s.get('frames')} measured; "
             f"engine points on {s.get('engine', 'bench')}; point order per round: {(s.get('order') or {}).get('method', '-')}.",
             "",
             "Frame: the geometric mean of the rounds' median frames, with its 95 % t-interval on their logs "
             "(rounds - 1 degrees of freedom: one round is one process, so the interval carries the spread "
             "between processes; one round gives no interval; two give a wide one). Frame / entities: paired "
             "per-round ratio to plain entities at the same side, mode and view. Start-up: exec to first frame, "
             "median over the rounds. Cubes in view: in the view's frustum; cubes drawn: those the last "
             "frame's draws submitted (a batch culled or drawn whole counts whole); ns per cube drawn "
             "divides the frame by them, or, for a record without that count, by the whole field "
             "(marked per field cube). A point with fewer than "
             f"{FEW_CUBES} cubes drawn (in view, for a record without the count) is marked ALMOST NOTHING "
             "DRAWN: it measures the scene graph's per-node work, not the technique. Picture: before the rounds "
             "the point's program drew 1 warm-up and 3 measured frames, each rolled by a fixed step, and its last "
             "frame was held against raw-gl's of the same side, view and mode; PICTURE DIFFERS where more than "
             "0.1 % of the pixels (the benchmark program's statistics panel left out) differ by more than 2 levels "
             "in a channel: that point's figures are not those of the field the others draw.", ""]
    curves = results["curves"]
    for view in views_of(results):
        points = [p for p in results["points"] if p["view"] == view]
        lines += [f"## View: {view}", "", point_table(points), "", *outlier_lines(points, curves, view),
                  f"### Curve shape, view {view}", "",
                  "The line frame = floor + k × cubes, least squares weighted by 1/frame² over every round's "
                  "median, floor and k with their 95 % t-intervals; the bend side, where k × cubes equals the "
                  "floor, given when k's interval lies above zero (Fieller's 95 % interval, down to side 0 where the floor may be zero); the "
                  "local log-log slopes between neighbouring sides (descriptive, no interval: 1 where the "
                  "cubes rule, 0 where the floor does).", "",
                  curve_table([c for c in curves if c["view"] == view]), ""]
        if view == "whole":
            verdicts = results["cheapest"]
            if verdicts:
                lines += ["### Cheapest technique per side, whole field in view", "",
                          "Engine techniques ordered by frame; the next one's frame over the cheapest's and the "
                          "cheapest's over each GL floor, paired per round, with 95 % intervals.", "",
                          cheapest_table(verdicts), ""]
    lines += baseline_lines(results["points"])
    if results["failures"]:
        lines += ["## Points not measured", ""]
        lines += [f"- {f['point']}, round {f['round']}: {f['reason']} (log: {f['log']})" for f in results["failures"]]
        lines.append("")
    if s.get("interrupted"):
        lines += ["Interrupted by Ctrl-C: only the runs that finished are in these tables.", ""]
    return "\n".join(lines)


# The charts: one per view, a column per mode, the legend beside the panels. Each panel's axis
# spans the points' values, not their widest interval: what reaches past it is cut at the edge and
# marked there, so that one wide interval cannot flatten the rest.

# Title, axis, what, scale, and the top of the axis past which a value is cut: the ratio to the
# cheapest stops at 1.3, so that gaps of 1 % between the techniques near it stay visible.
PANELS = (
    ("Frame time, point and 95 % interval", "frame time (ms)", "frame", "log", None),
    ("Frame over the cheapest engine technique's at that side, paired per round (below 1: a GL floor)",
     "ratio to the cheapest", "cheapest", "ratio", 1.3),
    ("Cost per cube drawn (per field cube where the record has no count)", "ns per cube per frame",
     "per_cube", "log", None),
    ("Frame over plain entities', paired per round (below 1: faster)", "ratio to entities", "entities", "ratio",
     None),
    ("Peak resident memory", "MiB", "memory", "linear", None),
)
def panel_values(point, kind):
    """A point's value and its interval (None where it has none) in one panel."""
    if kind == "frame":
        frame = point["frame_ms"]
        return frame["median"], frame["low"], frame["high"]
    if kind in ("cheapest", "entities"):
        ratio = point["ratio_to_" + kind]
        return (None, None, None) if ratio is None else (ratio["value"], ratio["low"], ratio["high"])
    if kind == "per_cube":
        return point["ns_per_cube"], None, None
    return (point["peak_rss_kb"] or 0) / 1024, None, None


def processes_cpus(machine):
    pinned = machine.get("pinned_to") or machine.get("cores_asked")
    cpus = machine.get("cpus")
    if pinned:
        return f"processes on CPUs {pinned}" + (f" ({cpus} CPUs)" if cpus else "")
    return f"processes on all {cpus or machine.get('online_cpus')} CPUs"


def chart_title(results, what):
    m = results["machine"]
    return (f"Kestrin {what}, {m.get('date')}: {processes_cpus(m)} of a {m.get('online_cpus')}-CPU machine, "
            f"llvmpipe threads {m.get('llvmpipe_threads')}, {m.get('gl_renderer')}, OGRE {m.get('engine_version')}")


def draw_view(results, view, path):
    modes = ["dynamic", "static"]
    fig, axes = charts.figure(1800, 2300, len(PANELS), len(modes))
    fig.suptitle(chart_title(results, f"sweep, view {view}"), fontsize=11)
    labels = sorted({technique_label(p) for p in results["points"] if p["view"] == view})
    colours = {label: charts.COLOURS[i % len(charts.COLOURS)] for i, label in enumerate(labels)}
    for column, mode in enumerate(modes):
        points = [p for p in results["points"] if p["view"] == view and p["mode"] == mode]
        curves = {}
        for p in points:
            curves.setdefault(technique_label(p), []).append(p)
        for row, (title, ylabel, kind, scale, top) in enumerate(PANELS):
            ax = axes[row][column]
            ax.set_title(f"{title}, {mode} cubes", fontsize=9)
            drawn = {label: [(p, *panel_values(p, kind)) for p in sorted(ps, key=lambda p: p["cubes"])]
                     for label, ps in curves.items()}
            drawn = {label: [d for d in ds if d[1] is not None] for label, ds in drawn.items()}
            values = [d[1] for ds in drawn.values() for d in ds]
            if not values:
                ax.axis("off")
                continue
            span = charts.panel_span(values, scale, top)
            for index, (label, ds) in enumerate(sorted(drawn.items())):
                if not ds:
                    continue
                ps, v, lo, hi = zip(*ds)
                x = charts.dodged([p["cubes"] for p in ps], index, len(drawn))
                charts.clipped_curve(ax, x, v, lo, hi, span, colours[label], label, label in GL_FLOORS)
                differs = [(xi, min(max(vi, span[0]), span[1])) for p, xi, vi in zip(ps, x, v) if picture_differs(p)]
                if differs:
                    ax.plot(*zip(*differs), linestyle="none", marker="X", markersize=11, markerfacecolor="none",
                            markeredgecolor="#c0392b", markeredgewidth=1.8)
            if scale == "ratio":
                ax.axhline(1.0, color="grey", linestyle=":", linewidth=1)
            charts.finish_axes(ax, span, scale, [p["cubes"] for p in points])
            ax.set_ylabel(ylabel)
            ax.grid(alpha=0.3, which="both" if scale == "ratio" else "major")
            if scale == "ratio":
                ax.yaxis.set_minor_locator(charts.matplotlib.ticker.MultipleLocator(0.01))
    handles = [charts.line_handle(colours[label], label, label in GL_FLOORS) for label in labels]
    if any(picture_differs(p) for p in results["points"] if p["view"] == view):
        handles.append(charts.marker_handle("X", "#c0392b", "PICTURE DIFFERS from raw-gl's"))
    handles.append(charts.marker_handle("^", "#555555", "cut at the panel's edge"))
    fig.legend(handles=handles, loc="lower center", ncol=min(len(handles), 6), fontsize=9, frameon=False)
    fig.tight_layout(rect=(0, 0.04, 1, 0.97))
    charts.save(fig, path)


def chart_names(results):
    """sweep.png for the first view, sweep-<view>.png for each other."""
    views = views_of(results)
    return [(view, "sweep.png" if index == 0 else f"sweep-{view}.png") for index, view in enumerate(views)]


def write(results, out):
    write_json(os.path.join(out, "results.json"), results)
    table = markdown(results)
    write_whole(os.path.join(out, "results.md"), table + "\n")
    for view, name in chart_names(results):
        draw_view(results, view, os.path.join(out, name))
    return table + "\n"
