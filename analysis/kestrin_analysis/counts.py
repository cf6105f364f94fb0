"""The instruction counts' results.json, results.md, chart.png and rows/<row>.tsv from the counted
runs: every row ran twice under callgrind, with a short and a long run of measured frames.

Per frame: the long run's instructions over its frames after the first F_short + 2 (those the short
run counts), per frame, within one process: what differs between two processes in the first frames
(a shader compiled, the window mapped) does not enter it. Between the runs, (I_long - I_short) /
(F_long - F_short), each I counted from exec to the end of the run's last counted frame, is kept
beside it; a long run counted without its steady frames uses it. Start-up: exec to the end of the
first frame, from the short run. Both
split by the object that holds the code and by the nearest caller outside the C and C++ libraries.
One row of each kind is counted a second time, both runs in processes of their own (repeats.py):
how far its two figures lie apart is how far a row of that kind moves by itself. With a baseline
(rows ROW@baseline) every row is also set against its baseline's count: NEW / baseline per frame,
at start-up and per part of both splits, the functions that changed most, and whether the change
lies within the repeat."""

import dataclasses
import math
import os
from collections import defaultdict

from . import catalog, charts, decision, kinds, repeats as repeat_noise, tables
from .baseline import BASELINE_SUFFIX, builds_line
from .callgrind import CATEGORIES
from .machine import record_facts
from .publish import OutputError, write_whole
from .records import Fields, InputError, check_kind, read_object
from .runs import write_json

CATEGORY_NAMES = {"own": "own code", "engine": "engine (libOgre*, plug-ins)", "input": "input (libOIS)",
                  "gl": "GL driver and rasteriser", "c_cpp": "C and C++ libraries", "other": "other"}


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
    # The program's own record: the CPUs it found it could use. Kept in the run's folder, or
    # beside it where it was written before the runs had a scratch folder.
    record = os.path.join(base, "record.json")
    if not os.path.exists(record):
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
    if "steady" in long["scopes"]:
        return [[*key, value / extra]
                for key, value in _sums(long["scopes"]["steady"][kind], lambda c, o, f: (c, o, f)).items()]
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
    between_runs = (long["total"] - short["total"]) / extra
    per_frame_total = sum(e[3] for e in per_frame["own"])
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
        "per_frame": {**scope(per_frame, per_frame_total), "between_runs": between_runs},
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


def kind_of(spec, points=False):
    """What a row's repeat stands for: the bare-engine row it is set against (itself for a bare
    row), or for sweep points their mode. A baseline row is of its NEW row's kind."""
    name = spec.name.removesuffix(BASELINE_SUFFIX)
    point = point_of(name) if points else None
    if point:
        return point["mode"]
    return (spec.bare or name).removesuffix(BASELINE_SUFFIX)


def default_repeats(specs, points=False):
    """One row of each kind, the first named."""
    chosen = {}
    for spec in specs:
        chosen.setdefault(kind_of(spec, points), spec.name)
    return list(chosen.values())


def repeat_figures(work, spec, row, points):
    """A repeated row: its figures from the runs counted again, against its own."""
    short, long = load_run(work, spec.name, "short-again"), load_run(work, spec.name, "long-again")
    if short.get("status") != "counted" or long.get("status") != "counted" or not row:
        return None
    again = row_figures(spec, short, long)
    scopes = repeat_noise.pair({scope: row[scope]["instructions"] for scope in repeat_noise.SCOPES},
                               {scope: again[scope]["instructions"] for scope in repeat_noise.SCOPES})
    return {"row": spec.name, "kind": kind_of(spec, points), **scopes,
            "categories": {scope: {c: [row[scope]["categories"].get(c, 0.0), again[scope]["categories"].get(c, 0.0)]
                                   for c in CATEGORIES} for scope in repeat_noise.SCOPES}}


def legacy_repeat(repeated):
    """The first repeat in the shape earlier folders have (a before/after of two folders reads it):
    the per-frame figure's difference between the two processes."""
    if not repeated:
        return None
    first = repeated[0]
    per_frame = first["per_frame"]
    difference = abs(per_frame["first"] - per_frame["second"])
    return {"row": first["row"], "first": first["startup"]["first"], "second": first["startup"]["second"],
            "difference_pct": first["startup"]["difference_pct"], "per_frame_pm": difference,
            "per_frame_pm_pct": per_frame["difference_pct"]}


def changed_functions(row, baseline, count=10):
    """Per scope the functions whose count moved most from the baseline, either way."""
    changed = {}
    for scope in ("per_frame", "startup"):
        mine = _sums(row["functions"][scope], lambda c, o, f: f"{o}: {f}")
        theirs = _sums(baseline["functions"][scope], lambda c, o, f: f"{o}: {f}")
        moved = sorted(((name, mine.get(name, 0.0), theirs.get(name, 0.0)) for name in set(mine) | set(theirs)),
                       key=lambda item: -abs(item[1] - item[2]))
        changed[scope] = [{"function": n, "new": a, "baseline": b, "change": a - b} for n, a, b in moved[:count]
                          if a != b]
    return changed


def against_baseline(row, baseline, noise):
    """NEW / baseline of one row: per scope the whole count, the parts of both splits, and the
    verdict against the repeat of the row's kind."""
    def ratio(a, b):
        return a / b if a > 0 and b > 0 else None

    scopes = {}
    for scope in repeat_noise.SCOPES:
        new, old = row[scope]["instructions"], baseline[scope]["instructions"]
        share = noise[scope] if noise else None
        value = ratio(new, old)
        scopes[scope] = {
            "new": new, "baseline": old, "ratio": value, "band": share,
            "verdict": repeat_noise.verdict(value, share),
            "split": {split: {c: {"new": row[scope][key].get(c, 0.0), "baseline": baseline[scope][key].get(c, 0.0),
                                  "ratio": ratio(row[scope][key].get(c, 0.0), baseline[scope][key].get(c, 0.0))}
                              for c in CATEGORIES}
                      for split, key in (("object", "categories"), ("nearest_caller", "by_caller"))}}
    return {"row": baseline["row"], "noise_from": noise and noise["rows"], "borrowed": bool(noise and noise["borrowed"]),
            **scopes, "changed_functions": changed_functions(row, baseline)}


def point_of(name):
    """A sweep point's view, mode, technique, side and instances per batch, or None."""
    point = catalog.parse_point(name)
    return None if point is None else dataclasses.asdict(point)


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
        engine = sorted(((t, r["per_frame"]["instructions"]) for t, r in here.items() if t not in catalog.GL_FLOORS),
                        key=lambda item: item[1])
        if not engine:
            continue
        best, best_count = engine[0]
        floors = {}
        for floor in catalog.GL_FLOORS:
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


def analyse(work, specs, repeat_rows, facts, logs, points):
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
    by_name = {spec.name: spec for spec in specs}
    repeated = [figures for figures in (repeat_figures(work, by_name[name], counted.get(name), points)
                                        for name in repeat_rows or [] if name in by_name) if figures]
    for spec in specs:
        row = counted.get(spec.name)
        baseline = counted.get(spec.name + BASELINE_SUFFIX)
        if row and baseline:
            row["baseline"] = against_baseline(row, baseline, repeat_noise.noise_of(kind_of(spec, points), repeated))
    repeat = legacy_repeat(repeated)
    results = {**kinds.stamp(kinds.COUNTED_SWEEP if points else kinds.COUNTS),
               "machine": {**facts["machine"], **record_facts(seen)}, "settings": facts["settings"], "rows": rows,
               "repeat": repeat, "repeats": repeated,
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


def per_frame_cell(row, repeated):
    figure = millions(row["per_frame"]["instructions"])
    again = next((r for r in repeated if r["row"] == row["row"]), None)
    if again:
        figure += f" (again: {millions(again['per_frame']['second'])})"
    return figure


def repeats_lines(repeated):
    if not repeated:
        return ["Repeat: no row counted twice; NEW / baseline has no verdict."]
    lines = [[r["row"], r["kind"], *(f"{millions(r[scope]['first'])} / {millions(r[scope]['second'])}: "
                                     f"{r[scope]['difference_pct']:.3f} %" for scope in repeat_noise.SCOPES)]
             for r in repeated]
    return ["## Repeat between processes", "",
            "One row of each kind counted a second time, its short and long run each in a process of its own. "
            f"The band of a kind: t({repeat_noise.QUANTILE}, n) × the root mean square of its n relative "
            "differences (one pair: 25.5 ×), which holds at least 95 % of unchanged rows, by simulation with "
            "normal and with heavy-tailed noise.", "",
            tables.render(["row", "kind (rows set against)", "per frame, two processes (M)",
                           "start-up, two processes (M)"], lines)]


def ratio_text(value):
    return "-" if value is None else f"{value:.4f}"


def baseline_lines(rows):
    compared = [r for r in rows if r.get("baseline")]
    if not compared:
        return []
    main = []
    for r in compared:
        b = r["baseline"]
        cells = [r["row"]]
        for scope in repeat_noise.SCOPES:
            figures = b[scope]
            band = "" if figures["band"] is None else f" (±{100 * figures['band']:.2f} %)"
            cells += [f"{millions(figures['new'])} / {millions(figures['baseline'])}",
                      f"{ratio_text(figures['ratio'])} {figures['verdict']}{band}"]
        main.append(cells)
    out = ["## Against the baseline", "",
           "NEW / baseline of each row and its ROW@baseline, counted in the same command. \"within repeat\": the "
           "change lies within the band the repeat of the row's kind gives (±, 95 % of unchanged rows inside); "
           "a kind with no repeat of its own, or whose repeat did not move at all, takes the largest one's.", "",
           tables.render(["row", "per frame, NEW / baseline (M)", "per frame, ratio", "start-up, NEW / baseline (M)",
                          "start-up, ratio"], main), ""]
    for scope, scope_name in (("per_frame", "per frame"), ("startup", "start-up")):
        for split, split_name in (("object", "by the object that holds the code"),
                                  ("nearest_caller", "by the nearest caller outside the C and C++ libraries")):
            lines = [[r["row"]] + [ratio_text(r["baseline"][scope]["split"][split][c]["ratio"]) for c in CATEGORIES]
                     for r in compared]
            out += [f"NEW / baseline, {scope_name}, {split_name}:", "",
                    tables.render(["row"] + [CATEGORY_NAMES[c] for c in CATEGORIES], lines), ""]
    out += ["Changed most against the baseline (instructions, NEW - baseline):", ""]
    for r in compared:
        for scope, scope_name in (("per_frame", "per frame"), ("startup", "start-up")):
            moved = r["baseline"]["changed_functions"][scope][:5]
            out += [f"- {r['row']}, {scope_name}: " + ("; ".join(f"{f['change']:+.0f} {short_name(f['function'])}"
                                                                for f in moved) or "no function changed")]
    return out + [""]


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
    rows, repeated = results["rows"], results.get("repeats") or []
    against = s.get("against", "bare engine")
    out = ["# Instructions per frame and per start-up", "",
           f"Counted by callgrind ({s.get('valgrind', '?')}) over every thread, llvmpipe's raster threads included: "
           f"LP_NUM_THREADS={s.get('lp_num_threads')}, each run pinned to two CPUs of the caller's "
           f"({s.get('cpu_pairs')}) and on an X server of its own, Mesa's shader cache off, "
           f"valgrind {s.get('valgrind_scheduling', '(default scheduling)')}, "
           f"GLIBC_TUNABLES={s.get('glibc_tunables', 'glibc.malloc.arena_max=1')}, address randomisation "
           f"{s.get('address_randomisation', 'on')}, the same environment in every run. "
           f"Machine: {m.get('online_cpus')} CPUs, {m.get('cpu_model')}, {m.get('gl_renderer') or 'renderer unknown'}, "
           f"OGRE {m.get('engine_version') or '?'}, {m.get('kernel')}; {m.get('date')}, " + builds_line(m, s) + ".",
           "",
           f"Per frame: two runs of each row with 1 warm-up and {s.get('short_frames')} or {s.get('long_frames')} "
           "measured frames; the long run's frames after those the short run counts, per frame, within one process "
           "(where a run's steady frames were not counted apart: (I_long - I_short) / (F_long - F_short), I from exec "
           "to the end of the last measured frame). Start-up: exec to the end of the first frame, in the short run; \"two runs\" is how "
           "far the long run's count of the same span lies from it. Millions of instructions.", ""]
    lines = []
    for r in rows:
        if r["status"] == "counted":
            ratio = r.get("ratio_to_bare") or {}
            lines.append([r["row"], per_frame_cell(r, repeated), tables.fixed(ratio.get("per_frame"), 3),
                          millions(r["startup"]["instructions"]), tables.fixed(ratio.get("startup"), 3),
                          f"{r['startup']['difference_pct']:.4f} %"])
        elif r["status"] == "failed":
            lines.append([r["row"], f"failed under the counter: {r['log']}", "", "", "", ""])
        else:
            lines.append([r["row"], "not counted (interrupted)", "", "", "", ""])
    out += [tables.render(["row", "per frame", f"× {against}", "start-up", f"× {against}", "start-up, two runs"],
                          lines), ""]
    out += repeats_lines(repeated) + [""] + baseline_lines(rows)
    if not any(r.get("ratio_to_bare") for r in rows):
        out += ["", f"No row to set against ({against}) was counted: no ratios."]
    counted = [r for r in rows if r["status"] == "counted"]
    if results.get("decision"):
        out += ["", decision.markdown(results["decision"], results.get("repeat"))]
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
            (axes[0][0], "per_frame", "Instructions per frame: the long run's frames after the short run's",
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
