"""The instruction counts' results.json, results.md, chart.png and rows/<row>.tsv from the counted
runs: every row ran twice under callgrind, with a short and a long run of measured frames.

Per frame: (I_long - I_short) / (F_long - F_short), each I counted from exec to the end of the
run's last counted frame; start-up: exec to the end of the first frame, from the short run. Both
split by the object that holds the code and by the nearest caller outside the C and C++ libraries.
One row's short run is counted twice: the two counts' difference d moves a per-frame figure by
d / (F_long - F_short), the ± printed with it."""

import math
import os
import re
from collections import defaultdict

from . import charts, decision, kinds, tables
from .callgrind import CATEGORIES
from .machine import record_facts
from .publish import OutputError, write_whole
from .records import Fields, InputError, check_kind, read_object
from .runs import write_json

CATEGORY_NAMES = {"own": "own code", "engine": "engine (libOgre*, plug-ins)", "input": "input (libOIS)",
                  "gl": "GL driver and rasteriser", "c_cpp": "C and C++ libraries", "other": "other"}
GL_FLOORS = ("raw-gl", "raw-gl-pretransformed")
POINT_NAME = re.compile(r"^(?P<view>[a-z]+)-(?P<mode>dynamic|static)-(?P<technique>.+)-(?P<side>[0-9]+)"
                        r"(-pb(?P<per_batch>[0-9]+))?$")


class RowSpec:
    def __init__(self, text):
        parts = text.split("|")
        if len(parts) not in (4, 5) or not parts[0] or not parts[1]:
            raise ValueError(f"a row is NAME|PROGRAM|ARGUMENTS|BARE_ROW[|FRAME_FUNCTION], not '{text}'")
        self.name, self.program, self.arguments, bare = parts[:4]
        self.bare = bare or None


def load_run(work, row, kind):
    """A run's summary (callgrind.summarise, as count-run wrote it), or its failure."""
    base = os.path.join(work, f"{row}-{kind}")
    try:
        with open(base + ".status", encoding="utf-8") as file:
            status = file.read().strip()
    except FileNotFoundError:
        return {"status": "not counted"}
    if status != "0":
        message = ""
        if os.path.exists(base + ".message"):
            with open(base + ".message", encoding="utf-8", errors="replace") as file:
                message = file.read().strip()
        return {"status": "failed", "message": message}
    run = read_object(os.path.join(base, "costs.json"))
    check_kind(os.path.join(base, "costs.json"), run, (kinds.CALLGRIND_COSTS,))
    fields = Fields(os.path.join(base, "costs.json"), run)
    fields.get("frames", "count")
    for scope in ("startup", "frames"):
        for kind_name in ("own", "by_caller"):
            fields.nested("scopes").nested(scope).get(kind_name, "list")
    with open(os.path.join(base, "seconds"), encoding="utf-8") as file:
        run["seconds"] = int(file.read().strip() or 0)
    # The program's own record: the CPUs it found it could use.
    record = base + ".json"
    if os.path.exists(record) and os.path.getsize(record):
        program_record = read_object(record)
        run["pinned_to"] = program_record.get("pinned_to")
        run["cubes"] = drawn_cubes(program_record)
        run["record"] = record
    run["status"] = "counted"
    return run


def drawn_cubes(record):
    """The field's cubes, those in the frustum and those drawn, as the program's record gives them."""
    view = record.get("view") or {}
    field = record.get("field") or {}
    return {"cubes": field.get("cubes"), "in_frustum": view.get("cubes_in_frustum", field.get("drawn_cubes")),
            "drawn": view.get("cubes_drawn")}


def _sums(entries, key):
    sums = defaultdict(float)
    for category, obj, function, value in entries:
        sums[key(category, obj, function)] += value
    return sums


def _whole(run, kind):
    return run["scopes"]["startup"][kind] + run["scopes"]["frames"][kind]


def _split(entries, total):
    """A scope's figures: categories, objects above a ten-thousandth of the total, functions."""
    objects = _sums(entries, lambda c, o, f: o)
    return {
        "categories": {c: v for c, v in _sums(entries, lambda c, o, f: c).items() if v},
        "objects": {o: v for o, v in objects.items() if abs(v) >= abs(total) / 10000},
    }


def _per_frame(short, long, kind, extra):
    a = _sums(_whole(short, kind), lambda c, o, f: (c, o, f))
    b = _sums(_whole(long, kind), lambda c, o, f: (c, o, f))
    return [[*key, (b.get(key, 0.0) - a.get(key, 0.0)) / extra] for key in set(a) | set(b)
            if b.get(key, 0.0) != a.get(key, 0.0)]


def _top(entries, count=10, own_only=False):
    functions = _sums([e for e in entries if not own_only or e[0] == "own"], lambda c, o, f: f"{o}: {f}")
    ranked = sorted(functions.items(), key=lambda item: -item[1])[:count]
    return [{"function": name, "instructions": value} for name, value in ranked if value > 0]


def row_figures(spec, short, long):
    extra = long["frames"] - short["frames"]
    if extra <= 0:
        raise InputError(spec.name, f"the long run counts {long['frames']} frames, the short run "
                         f"{short['frames']}: no frame to count", "frames")
    per_frame = {kind: _per_frame(short, long, kind, extra) for kind in ("own", "by_caller")}
    startup = {kind: short["scopes"]["startup"][kind] for kind in ("own", "by_caller")}
    per_frame_total = (long["total"] - short["total"]) / extra
    startup_total = sum(e[3] for e in startup["own"])
    startup_long = sum(e[3] for e in long["scopes"]["startup"]["own"])

    def scope(entries, total):
        own_split = _split(entries["own"], total)
        return {"instructions": total, **own_split,
                "by_caller": _split(entries["by_caller"], total)["categories"],
                "top_own": _top(entries["own"], own_only=True),
                "top_by_caller": _top(entries["by_caller"])}

    return {
        "row": spec.name, "status": "counted", "program": spec.program, "arguments": spec.arguments,
        "bare_row": spec.bare,
        "frames": {"short": short["frames"], "long": long["frames"]},
        "instructions": {"short": short["total"], "long": long["total"]},
        "per_frame": scope(per_frame, per_frame_total),
        "startup": {**scope(startup, startup_total), "long_run": startup_long,
                    "difference_pct": 100 * abs(startup_long - startup_total) / startup_total},
        "seconds": {"short": short["seconds"], "long": long["seconds"]},
        "pinned_to": {"short": short.get("pinned_to"), "long": long.get("pinned_to")},
        "cubes": long.get("cubes"),
        "functions": {"per_frame": per_frame["own"], "startup": startup["own"]},
    }


def added_against(row, bare):
    """The functions a row spends more instructions in than its bare-engine row, per scope."""
    added = {}
    for scope in ("per_frame", "startup"):
        mine = _sums(row["functions"][scope], lambda c, o, f: f"{o}: {f}")
        theirs = _sums(bare["functions"][scope], lambda c, o, f: f"{o}: {f}")
        more = sorted(((name, value - theirs.get(name, 0.0)) for name, value in mine.items()),
                      key=lambda item: -item[1])
        added[scope] = [{"function": n, "instructions": v} for n, v in more[:10] if v > 0]
    return added


def repeat_figures(work, row_name, rows):
    first = load_run(work, row_name, "short")
    second = load_run(work, row_name, "repeat")
    row = rows.get(row_name)
    if first.get("status") != "counted" or second.get("status") != "counted" or not row:
        return None
    difference = abs(second["total"] - first["total"])
    extra = row["frames"]["long"] - row["frames"]["short"]
    per_frame = row["per_frame"]["instructions"]
    return {"row": row_name, "first": first["total"], "second": second["total"],
            "difference_pct": 100 * difference / first["total"],
            "per_frame_pm": difference / extra, "per_frame_pm_pct": 100 * difference / extra / per_frame}


def point_of(name):
    match = POINT_NAME.match(name)
    if not match:
        return None
    point = match.groupdict()
    point["side"] = int(point["side"])
    return point


def orders(rows, repeat):
    """For a counted sweep: per view, mode and side, the engine's techniques ordered by their
    instructions per frame, with the cheapest's distance from each GL floor. The repeat's share
    stands for every row's ± (each ratio's ± combines two)."""
    share = repeat["per_frame_pm_pct"] / 100 if repeat else None
    places = defaultdict(dict)
    for row in rows:
        point = point_of(row["row"])
        if point and row["status"] == "counted":
            label = point["technique"] + (f" ×{point['per_batch']}" if point["per_batch"] else "")
            places[point["view"], point["mode"], point["side"]][label] = row
    found = []
    for (view, mode, side), here in sorted(places.items()):
        engine = sorted(((t, r["per_frame"]["instructions"]) for t, r in here.items() if t not in GL_FLOORS),
                        key=lambda item: item[1])
        if not engine:
            continue
        best, best_count = engine[0]
        floors = {}
        for floor in GL_FLOORS:
            if floor in here:
                ratio = best_count / here[floor]["per_frame"]["instructions"]
                floors[floor] = {"ratio": ratio, "pm": None if share is None else ratio * math.sqrt(2) * share}
        found.append({"view": view, "mode": mode, "side": side,
                      "order": [{"technique": t, "per_frame": c,
                                 "pm": None if share is None else c * share} for t, c in engine],
                      "cheapest": best,
                      "next_over_cheapest": engine[1][1] / best_count if len(engine) > 1 else None,
                      "cheapest_over_floors": floors})
    return found


def analyse(work, specs, repeat_row, facts, logs, points):
    rows = []
    counted = {}
    seen = []
    for spec in specs:
        short, long = load_run(work, spec.name, "short"), load_run(work, spec.name, "long")
        seen += [read_object(run["record"]) for run in (short, long) if run.get("record")]
        failed = next((run for run in (short, long) if run["status"] == "failed"), None)
        if failed:
            rows.append({"row": spec.name, "status": "failed", "message": failed["message"],
                         "log": os.path.join(logs, f"{spec.name}-{'short' if short is failed else 'long'}.log")})
        elif short["status"] != "counted" or long["status"] != "counted":
            rows.append({"row": spec.name, "status": "not counted"})
        else:
            row = row_figures(spec, short, long)
            counted[spec.name] = row
            rows.append(row)
    for row in counted.values():
        bare = counted.get(row["bare_row"])
        if bare:
            row["ratio_to_bare"] = {scope: row[scope]["instructions"] / bare[scope]["instructions"]
                                    for scope in ("per_frame", "startup")}
            added = added_against(row, bare)
            for scope in ("per_frame", "startup"):
                row[scope]["top_added"] = added[scope]
    repeat = repeat_figures(work, repeat_row, counted) if repeat_row else None
    results = {**kinds.stamp(kinds.COUNTED_SWEEP if points else kinds.COUNTS),
               "machine": {**facts["machine"], **record_facts(seen)}, "settings": facts["settings"], "rows": rows, "repeat": repeat,
               "interrupted": bool(facts["settings"].get("interrupted")),
               "seconds": facts["settings"].get("seconds")}
    if points:
        results["orders"] = orders(rows, repeat)
        results["decision"] = decision.decide(rows, repeat, point_of)
    return results


# The tables.

def millions(value):
    # A figure that rounds to zero is written 0.0, whatever its sign.
    return "" if value is None else f"{round(value / 1e6, 1) or 0.0:.1f}"


def split_table(rows, scope, key):
    header = ["row"] + [CATEGORY_NAMES[c] for c in CATEGORIES]
    lines = [[r["row"]] + [millions(r[scope][key].get(c, 0.0)) for c in CATEGORIES]
             for r in rows if r["status"] == "counted"]
    return tables.render(header, lines)


def per_frame_cell(row, repeat):
    figure = millions(row["per_frame"]["instructions"])
    if repeat and repeat["row"] == row["row"]:
        figure += f" ± {repeat['per_frame_pm'] / 1e6:.2f} ({repeat['per_frame_pm_pct']:.2f} %)"
    return figure


def orders_table(found):
    lines = []
    for place in found:
        order = ", ".join(f"{o['technique']} {o['per_frame'] / 1e6:.1f}"
                          + (f" ± {o['pm'] / 1e6:.1f}" if o["pm"] is not None else "") for o in place["order"])
        floors = "; ".join(f"{name}: {f['ratio']:.3f}" + (f" ± {f['pm']:.3f}" if f["pm"] is not None else "")
                           for name, f in place["cheapest_over_floors"].items()) or "-"
        nxt = "-" if place["next_over_cheapest"] is None else f"{place['next_over_cheapest']:.3f}"
        lines.append([place["mode"], str(place["side"]),
                      place["cheapest"], nxt, floors, order])
    return tables.render(["mode", "side", "cheapest engine technique", "next / cheapest",
                          "cheapest / GL floor", "per frame, cheapest first (M)"], lines)


def markdown(results):
    m, s = results["machine"], results["settings"]
    rows, repeat = results["rows"], results["repeat"]
    against = s.get("against", "bare engine")
    out = ["# Instructions per frame and per start-up", "",
           f"Counted by callgrind ({s.get('valgrind', '?')}) over every thread, llvmpipe's raster threads included: "
           f"LP_NUM_THREADS={s.get('lp_num_threads')}, each run pinned to two CPUs of the caller's "
           f"({s.get('cpu_pairs')}) and on an X server of its own, Mesa's shader cache off, one malloc arena. "
           f"Machine: {m.get('online_cpus')} CPUs, {m.get('cpu_model')}, {m.get('gl_renderer') or 'renderer unknown'}, "
           f"OGRE {m.get('engine_version') or '?'}, {m.get('kernel')}; {m.get('date')}, commit {m.get('git_commit')}.",
           "",
           f"Per frame: (I_long - I_short) / (F_long - F_short) from two runs of each row with 1 warm-up and "
           f"{s.get('short_frames')} or {s.get('long_frames')} measured frames; I counts from exec to the end of the "
           "last measured frame. Start-up: exec to the end of the first frame, in the short run; \"two runs\" is how "
           "far the long run's count of the same span lies from it. Millions of instructions.", ""]
    lines = []
    for r in rows:
        if r["status"] == "counted":
            ratio = r.get("ratio_to_bare") or {}
            lines.append([r["row"], per_frame_cell(r, repeat), tables.fixed(ratio.get("per_frame"), 3),
                          millions(r["startup"]["instructions"]), tables.fixed(ratio.get("startup"), 3),
                          f"{r['startup']['difference_pct']:.4f} %"])
        elif r["status"] == "failed":
            lines.append([r["row"], f"failed under the counter: {r['log']}", "", "", "", ""])
        else:
            lines.append([r["row"], "not counted (interrupted)", "", "", "", ""])
    out += [tables.render(["row", "per frame", f"× {against}", "start-up", f"× {against}", "start-up, two runs"],
                          lines), ""]
    if repeat:
        out.append(f"Repeat: {repeat['row']}'s short run counted twice: {millions(repeat['first'])} and "
                   f"{millions(repeat['second'])} M instructions, {repeat['difference_pct']:.4f} % apart: "
                   f"± {repeat['per_frame_pm'] / 1e6:.2f} M ({repeat['per_frame_pm_pct']:.2f} %) on its per-frame figure.")
    else:
        out.append("Repeat: no row counted twice.")
    if not any(r.get("ratio_to_bare") for r in rows):
        out += ["", f"No row to set against ({against}) was counted: no ratios."]
    counted = [r for r in rows if r["status"] == "counted"]
    if results.get("decision"):
        out += ["", decision.markdown(results["decision"], repeat)]
    if results.get("orders"):
        out += ["", "## Techniques ordered per side", "",
                "Engine techniques by instructions per frame at each view, mode and side; the ± is the repeat's "
                "share of its per-frame figure, applied to every row (a ratio's combines two).", ""]
        for view in sorted({o["view"] for o in results["orders"]}):
            out += [f"### View: {view}", "", orders_table([o for o in results["orders"] if o["view"] == view]), ""]
    out += ["", "## Per frame, by the object that holds the code (M)", "", split_table(counted, "per_frame", "categories"),
            "", "## Per frame, by the nearest caller outside the C and C++ libraries (M)", "",
            "A library function's instructions go to the function that called it, shared among its callers as "
            "callgrind's call graph counts them: the engine's container and allocator work is the engine's.", "",
            split_table(counted, "per_frame", "by_caller"),
            "", "## Start-up, by the object that holds the code (M)", "", split_table(counted, "startup", "categories"),
            "", "## Start-up, by the nearest caller outside the C and C++ libraries (M)", "",
            split_table(counted, "startup", "by_caller"), "", "## Top functions (instructions)", ""]
    for r in counted:
        out += [f"### {r['row']}", ""]
        for scope, scope_name in (("per_frame", "per frame"), ("startup", "start-up")):
            figures = r[scope]
            if figures.get("top_added"):
                out += [f"Added against {r['bare_row']}, {scope_name}:", ""]
                out += [f"- {f['instructions']:.0f}  {short_name(f['function'])}" for f in figures["top_added"][:5]]
                out.append("")
            out += [f"Own code, {scope_name}:", ""]
            out += [f"- {f['instructions']:.0f}  {short_name(f['function'])}" for f in figures["top_own"][:5]]
            out.append("")
    if results["interrupted"]:
        out.append("Interrupted: only the rows finished before are counted.")
    out.append(f"Took {results['seconds']} s, {s.get('runs_at_a_time')} runs at a time.")
    return "\n".join(out)


def short_name(text):
    return text if len(text) <= 110 else text[:107] + "..."


def draw(results, path):
    counted = [r for r in results["rows"] if r["status"] == "counted"]
    fig, axes = charts.figure(1600, 1000, 2, 1)
    m, s = results["machine"], results["settings"]
    fig.suptitle(f"Kestrin instruction count {m.get('date')}: callgrind, every thread, "
                 f"LP_NUM_THREADS={s.get('lp_num_threads')}, {m.get('gl_renderer') or 'renderer unknown'}, "
                 f"OGRE {m.get('engine_version') or '?'}")
    colours = ["#c0392b", "#4a7ebb", "#8e44ad", "#e08a1e", "#2e8b57", "#999999"]
    for ax, scope, title, label in (
            (axes[0][0], "per_frame", "Instructions per frame: (I_long - I_short) / (F_long - F_short)",
             "million instructions per frame"),
            (axes[1][0], "startup", "Instructions from exec to the end of the first frame", "million instructions")):
        bottom = [0.0] * len(counted)
        for colour, category in zip(colours, CATEGORIES):
            heights = [r[scope]["categories"].get(category, 0.0) / 1e6 for r in counted]
            ax.bar(range(len(counted)), heights, 0.6, bottom=bottom, color=colour, label=CATEGORY_NAMES[category],
                   edgecolor="black", linewidth=0.5)
            bottom = [b + h for b, h in zip(bottom, heights)]
        ax.set_ylim(0, max(bottom, default=0) * 1.05 or 1)
        ax.set_xticks(range(len(counted)), [r["row"] for r in counted], rotation=20, ha="right", fontsize=8)
        ax.set_title(title, fontsize=10)
        ax.set_ylabel(label)
        ax.grid(axis="y", alpha=0.3)
        ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.0, 1.0))
    fig.tight_layout(rect=(0, 0, 1, 0.96))
    charts.save(fig, path)


def decision_title(results):
    m, s = results["machine"], results["settings"]
    return (f"Kestrin decision chart {m.get('date')}: callgrind counts, every run on a pair of CPUs "
            f"({s.get('cpu_pairs')}) of a {m.get('online_cpus')}-CPU machine, LP_NUM_THREADS={s.get('lp_num_threads')}, "
            f"{m.get('gl_renderer') or 'renderer unknown'}, OGRE {m.get('engine_version') or '?'}")


def row_lines(row):
    """rows/<row>.tsv: every function's count, per scope and split."""
    lines = []
    for scope in ("per_frame", "startup"):
        for category, obj, function, value in sorted(row["functions"][scope], key=lambda e: -e[3]):
            lines.append(f"{scope}\t{category}\t{obj}\t{function}\t{value:.1f}")
    return "\n".join(lines) + "\n"


def write(results, out):
    rows_dir = os.path.join(out, "rows")
    try:
        os.makedirs(rows_dir, exist_ok=True)
    except OSError as error:
        raise OutputError(f"cannot make the folder '{rows_dir}': {error.strerror}")
    for row in results["rows"]:
        if row["status"] == "counted":
            write_whole(os.path.join(rows_dir, row["row"] + ".tsv"), row_lines(row))
    slim = {**results, "rows": [{k: v for k, v in r.items() if k != "functions"} for r in results["rows"]]}
    write_json(os.path.join(out, "results.json"), slim)
    table = markdown(results) + "\n"
    write_whole(os.path.join(out, "results.md"), table)
    if any(r["status"] == "counted" for r in results["rows"]):
        draw(results, os.path.join(out, "chart.png"))
    if results.get("decision"):
        decision.draw(results["decision"], results["repeat"], decision_title(results), os.path.join(out, "decision.png"))
    return table
