"""Before and after: two result folders of the same kind set against each other, NEW / OLD per row
or point with 95 % intervals (timed) or by the counts (instruction counts), the machines' and
builds' differences, and a gate that fails when a row got slower by more than a factor."""

import math
import os

from scipy import stats

from . import between_runs, fit, gate, intervals, kinds, repeats, result_folders as folders
from .intervals import Estimate
from .records import InputError

RATIO_DIGITS = 3
# A count is judged as it stands, as if it had the rounds a verdict needs.
COUNTED = intervals.MIN_VERDICT_ROUNDS
TOP_FUNCTIONS = 8
TIMED_FIGURES = {"frame_median": "median frame", "frame_p99": "p99 frame",
                 "exec_to_first_frame": "exec to first frame", "peak_rss": "peak RSS"}
COUNT_SCOPES = {"per_frame": "per frame", "startup": "start-up"}
# Load counts as different when the highest load average per online CPU differs by more than this.
LOAD_SHARE_DIFFERENCE = 0.25

METHOD_TIMED = ("NEW / OLD: ratio of the geometric means of each run's per-round figures (a round's "
                "median frame, p99, exec to first frame, peak RSS), 95 % Welch t-interval on the logs, "
                "each run's rounds modelled on their own; wall times get no verdict, since a whole run "
                "shifts with the machine's state and these intervals have no term for it. The verdict "
                "is the change against the reference: the same interval on each run's per-round ratios "
                "of the row to its bare-engine row (else to the geometric mean of the other rows both "
                "runs share), which cancels a run faster or slower as a whole")
DRIFT_HEADER = ("Wall times of separate runs carry the machine's drift between them (a whole run moved "
                "by 10 % or more here): NEW / OLD of a wall time is shown without a verdict, and the "
                "verdict (and the gate) is the change against the row's reference in its own run. To "
                "decide whether a change is slower, run both builds in one run: scripts/bench.sh "
                "--baseline REF.")
METHOD_COUNTS = ("NEW / OLD of the counts; \"within repeat\": the change lies within what the two "
                 "folders' repeated runs say a count moves by itself")


def ratio_json(estimate):
    """A ratio with its interval and verdict, judged on the bounds as written."""
    distinguishable = estimate.distinguishable(RATIO_DIGITS)
    verdict = estimate.reason or ("distinguishable" if distinguishable else "not distinguishable")
    interval = None if estimate.low is None else [round(estimate.low, RATIO_DIGITS),
                                                  round(estimate.high, RATIO_DIGITS)]
    return {"value": round(estimate.value, RATIO_DIGITS), "ci95": interval,
            "distinguishable": distinguishable, "rounds": estimate.rounds, "verdict": verdict}


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


# The machine and the build --------------------------------------------------------------------

FACTS = [("CPU model", ("cpu_model",)), ("CPUs online", ("online_cpus", "nproc")),
         ("CPUs the runs could use", ("cpus",)), ("affinity", ("pinned_to", "cores", "cores_asked")),
         ("llvmpipe threads", ("llvmpipe_threads",)), ("GL renderer", ("gl_renderer",)),
         ("engine version", ("engine_version",)), ("kernel", ("kernel",)), ("commit", ("git_commit",)),
         ("valgrind", ("valgrind",))]
SETTINGS = [("rounds", ("rounds",)), ("measured frames", ("frames", "measured_frames")),
            ("short run's frames", ("short_frames",)), ("long run's frames", ("long_frames",)),
            ("warm-up frames", ("warmup", "warmup_frames")), ("llvmpipe threads (counted)", ("lp_num_threads",)),
            ("CPU pairs of the counted runs", ("cpu_pairs",)), ("sides", ("sides",))]


def first_of(mapping, keys):
    for key in keys:
        if mapping.get(key) not in (None, ""):
            return mapping[key]
    return None


def highest_load(folder):
    """The highest load average any run of the folder saw, with the online CPUs, or None."""
    loads = [value for record in folder.raw.get("records", []) if isinstance(record, dict)
             for value in (record.get("load_average") or {}).values() if isinstance(value, (int, float))]
    loads += [value for value in (folder.machine.get("load_average") or {}).values()
              if isinstance(value, (int, float))]
    return max(loads) if loads else None


def text_of(value):
    if isinstance(value, dict):
        return ", ".join(f"{key} {text_of(item)}" for key, item in value.items())
    if isinstance(value, list):
        return ",".join(str(item) for item in value)
    return "-" if value is None else str(value)


def differences(old, new):
    """Every fact of the two runs: name, OLD, NEW and whether they differ. The commit differing is
    the change being measured; any other difference is not the code's."""
    facts = []
    for name, keys in FACTS:
        a = first_of(old.machine, keys) or first_of(old.settings, keys)
        b = first_of(new.machine, keys) or first_of(new.settings, keys)
        if a is not None or b is not None:
            facts.append({"fact": name, "old": text_of(a), "new": text_of(b), "differs": text_of(a) != text_of(b)})
    for name, keys in SETTINGS:
        a, b = first_of(old.settings, keys), first_of(new.settings, keys)
        if a is not None or b is not None:
            facts.append({"fact": name, "old": text_of(a), "new": text_of(b), "differs": text_of(a) != text_of(b)})
    loads = [highest_load(old), highest_load(new)]
    if any(load is not None for load in loads):
        cpus = [first_of(f.machine, ("online_cpus", "nproc")) or 1 for f in (old, new)]
        shares = [None if load is None else load / cpu for load, cpu in zip(loads, cpus)]
        differs = None in shares or abs(shares[0] - shares[1]) > LOAD_SHARE_DIFFERENCE
        facts.append({"fact": "highest load average", "old": text_of(loads[0]), "new": text_of(loads[1]),
                      "differs": differs})
    return facts


def busy_runs(old, new):
    """OLD, NEW or both when a run's load average rose above the machine's online CPUs."""
    found = []
    for name, folder in (("OLD", old), ("NEW", new)):
        load, cpus = highest_load(folder), first_of(folder.machine, ("online_cpus", "nproc"))
        if load is not None and cpus and load > cpus:
            found.append(name)
    return found


def warning(facts, busy):
    other = [fact["fact"] for fact in facts if fact["differs"] and fact["fact"] != "commit"]
    parts = []
    if other:
        parts.append(f"the two runs differ in {', '.join(other)}: a change between them is then not the "
                     "code's alone")
    if busy:
        parts.append(f"the machine was busy during {' and '.join(busy)} (a load average above its online "
                     "CPUs): those figures include other work's")
    return "; ".join(parts) or None


# Timed ----------------------------------------------------------------------------------------

# Wall-time figures that move with the machine as a whole between two runs made apart.
DRIFTING = ("frame_median", "frame_p99", "exec_to_first_frame")
DRIFT = "no verdict between runs: carries the machine's drift"
OTHER_ROWS = "the other rows both runs share"
NO_REFERENCE = ("no reference row in both runs to tell the row's change from the run's drift "
                "(decide with --baseline)")


def timed_entry(name, old, new, old_folder, new_folder, shared):
    entry = {"row": name, "label": new.label, "figures": {}}
    for figure in TIMED_FIGURES:
        if figure in old.figures and figure in new.figures:
            a, b = list(old.figures[figure].values()), list(new.figures[figure].values())
            ratio = ratio_json(between_runs.ratio(b, a))
            if figure in DRIFTING:
                ratio.update(distinguishable=None, verdict=DRIFT)
            entry["figures"][figure] = {"old": geometric_mean(a), "new": geometric_mean(b), **ratio}
    change = reference_change(name, old, new, old_folder, new_folder, shared)
    if change:
        entry["bare_change"] = change
    return entry


def reference_change(name, old, new, old_folder, new_folder, shared):
    """The change of the row's median frame against a reference of its own run, paired by round
    within each run, so that a run faster or slower as a whole cancels: its bare-engine row where
    both runs have it, else the geometric mean of the other rows both runs share. None without
    either."""
    bare = new.bare if new.bare == old.bare else None
    if bare and bare in old_folder.items and bare in new_folder.items:
        reference = [bare]
    else:
        reference = [other for other in shared if other != name]
    if not reference:
        return None
    ratios = []
    for folder in (old_folder, new_folder):
        frames = [folder.items[r].figures.get("frame_median", {}) for r in reference]
        ratios.append(between_runs.against_others(folder.items[name].figures.get("frame_median", {}), frames))
    if not ratios[0] or not ratios[1]:
        return None
    estimate = between_runs.ratio(ratios[1], ratios[0])
    return {"row": reference[0] if reference == [bare] else OTHER_ROWS, "old": geometric_mean(ratios[0]),
            "new": geometric_mean(ratios[1]), **ratio_json(estimate), "freedom": estimate.freedom}


def sweep_curves(old, new, rounds_of):
    """Per curve in both runs: the change of the weighted line's floor (ms, or M instructions) and
    cost per cube (ns, or instructions), from each round's own fit, weighed as the sweep weighs it."""
    curves = []
    groups = [g for g in dict.fromkeys(item.group for item in old.items.values())
              if g in {item.group for item in new.items.values()}]
    for group in groups:
        fits = [[line for line in (fit.weighted_line(*sides) for sides in rounds_of(folder, group))
                 if line is not None] for folder in (old, new)]
        curve = {"curve": " ".join(str(part) for part in group if part is not None)}
        if not fits[0] or not fits[1]:
            curves.append({**curve, "floor": None, "cost": None, "reason": "fewer than two sides in a round"})
            continue
        for index, (name, scale) in enumerate((("floor", 1.0), ("cost", 1e6))):
            a, b = [[line[index] * scale for line in run] for run in fits]
            change = between_runs.difference(b, a)
            curve[name] = {"old": sum(a) / len(a), "new": sum(b) / len(b), "change": change.value,
                           "ci95": None if change.low is None else [change.low, change.high],
                           "distinguishable": change.distinguishable, "rounds": min(len(a), len(b))}
        curves.append(curve)
    return curves


def timed_rounds(folder, group):
    """Each round's (cubes, median frames, weights) of one curve, as the sweep fits it."""
    return fit.rounds_of_points([(item.cubes, item.figures["frame_median"])
                                 for item in folder.items.values() if item.group == group])


def counted_rounds(folder, group):
    """A count has no rounds: its points' (cubes, M instructions per frame) as one."""
    chosen = [item for item in folder.items.values() if item.group == group]
    return [([item.cubes for item in chosen], [item.per_frame / 1e6 for item in chosen])]


# Instruction counts ---------------------------------------------------------------------------

def repeat_noise(folder):
    """How far a count moves by itself. A folder whose rows were counted again in processes of
    their own gives those relative differences, per scope. An earlier folder gives its repeated
    short run instead, in instructions (one standard deviation), with its degrees of freedom: two
    counts of one run differ by D, so one count's variance is estimated by D² / 2 on one degree of
    freedom; a per-frame figure is the difference of two runs over the frames between them, so its
    deviation is sqrt(2) times a count's over the frames: |D| / frames. None without a repeat."""
    repeated = folder.raw.get("repeats")
    if isinstance(repeated, list) and repeated:
        return {"between_processes": {scope: [r[scope]["difference_pct"] / 100 for r in repeated]
                                      for scope in folders.SCOPES}}
    repeat = folder.repeat or {}
    first, second = repeat.get("first"), repeat.get("second")
    row = folder.items.get(repeat.get("row"))
    if not all(isinstance(v, (int, float)) for v in (first, second)) or row is None or row.frames_between <= 0:
        return None
    spread = abs(first - second)
    return {"per_frame": spread / row.frames_between, "startup": spread / math.sqrt(2), "freedom": 1}


def repeat_band(old_noise, new_noise, old, new, scope):
    """The share by which NEW / OLD of one row moves by itself, for about 95 % of unchanged rows:
    from the differences between processes of either folder that has them (repeats.band); else
    Student's t on the two folders' degrees of freedom times the deviation of the log ratio (with
    one repeated pair in each, t(0.975, 2) = 4.30, not the 1.96 of a known deviation, which flagged
    13 % of unchanged counts)."""
    if old_noise is None or new_noise is None:
        return None
    between = [difference for noise in (old_noise, new_noise) if "between_processes" in noise
               for difference in noise["between_processes"][scope]]
    if between:
        return repeats.band(between)
    freedom = old_noise["freedom"] + new_noise["freedom"]
    return float(stats.t.ppf(0.5 + intervals.LEVEL / 2, freedom)) * math.hypot(
        old_noise[scope] / abs(old), new_noise[scope] / abs(new))


def counted_entry(name, old, new, noise):
    entry = {"row": name, "scopes": {}}
    for scope in folders.SCOPES:
        a, b = getattr(old, scope), getattr(new, scope)
        value = b / a if a > 0 and b > 0 else None
        band = None if value is None else repeat_band(*noise, a, b, scope)
        entry["scopes"][scope] = {
            "old": a, "new": b, "ratio": None if value is None else round(value, 4),
            "repeat_band": band,
            "changed": None if value is None or band is None else abs(math.log(value)) > math.log1p(band)}
        entry["scopes"][scope]["split"] = {
            category: {"old": old.splits[scope].get(category, 0.0), "new": new.splits[scope].get(category, 0.0)}
            for category in sorted(set(old.splits[scope]) | set(new.splits[scope]))}
    entry["functions"] = changed_functions(old, new)
    return entry


def changed_functions(old, new):
    """Per scope, the functions whose counts changed most, from each row's rows/<row>.tsv."""
    found = {}
    for scope in folders.SCOPES:
        if not (os.path.exists(old.functions_file) and os.path.exists(new.functions_file)):
            found[scope] = None
            continue
        a = folders.function_counts(old.functions_file, scope)
        b = folders.function_counts(new.functions_file, scope)
        changes = sorted(((b.get(k, 0.0) - a.get(k, 0.0), k) for k in set(a) | set(b)),
                         key=lambda change: -abs(change[0]))
        found[scope] = [{"function": k, "old": a.get(k, 0.0), "new": b.get(k, 0.0), "change": d}
                        for d, k in changes[:TOP_FUNCTIONS] if d != 0]
    return found


def gate_items(rows, old, new, timed):
    """What the gate judges: per row in both folders its change against its reference (timed) or
    its counts per scope (counted), and every row in one folder only as missing on the other."""
    items = []
    for row in rows:
        name = row["row"]
        failed = [f"{side}: {text}" for side, folder in (("OLD", old), ("NEW", new))
                  for text in gate.failed_runs(folder.raw.get("failures"), name)]
        if timed:
            change = row.get("bare_change")
            if change is None:
                items.append(gate.Ratio(name, failed=failed, no_figure=NO_REFERENCE))
                continue
            low, high = change["ci95"] or (None, None)
            items.append(gate.Ratio(name, change["value"], low, high, change["rounds"], change.get("freedom"),
                                    failed=failed))
        else:
            for scope, title in COUNT_SCOPES.items():
                figures = row["scopes"][scope]
                items.append(gate.Count(f"{name} {title}", figures["ratio"], figures["repeat_band"], failed=failed))
    for name in (n for n in old.items if n not in new.items):
        items.append(gate.Ratio(name, missing="NEW"))
    for name in (n for n in new.items if n not in old.items):
        items.append(gate.Ratio(name, missing="OLD"))
    return items


def gate_json(rows, old, new, timed, factor):
    """results.json's "gate", and each row's "tripped": the figures that tripped it."""
    result = gate.judge(gate_items(rows, old, new, timed), factor)
    verdicts = {v.row: v for v in result.verdicts}
    for row in rows:
        if timed:
            verdict = verdicts[row["row"]]
            row["gate"] = vars(verdict).copy()
            row["tripped"] = ["frame_median"] if verdict.tripped else []
        else:
            scoped = {scope: verdicts[f"{row['row']} {title}"] for scope, title in COUNT_SCOPES.items()}
            row["gate"] = {scope: vars(v).copy() for scope, v in scoped.items()}
            row["tripped"] = [scope for scope, v in scoped.items() if v.tripped]
    judged_by = ("the change of the median frame against the row's reference in its own run (its bare-engine "
                 f"row, else {OTHER_ROWS}), NEW / OLD" if timed
                 else "NEW / OLD of the instructions per frame and at start-up")
    return {**result.json(), "judged_by": judged_by, "lines": result.lines(),
            "tripped": [row["row"] for row in rows if row["tripped"]]}


# The whole comparison -------------------------------------------------------------------------

def load_pair(old_path, new_path):
    old, new = folders.read_folder(old_path), folders.read_folder(new_path)
    if old.kind != new.kind:
        raise InputError(new_path, f"is {folders.KIND_NAMES[new.kind]}, but '{old_path}' is "
                         f"{folders.KIND_NAMES[old.kind]}: only folders of one kind compare")
    shared = [name for name in old.items if name in new.items]
    if not shared:
        raise InputError(new_path, f"shares no row or point with '{old_path}' (OLD: "
                         f"{', '.join(old.items)}; NEW: {', '.join(new.items)})")
    return old, new


def compare(old, new, factor=None):
    """results.json's content of the before/after."""
    shared = [name for name in old.items if name in new.items]
    timed = old.kind in (folders.COMPARE, folders.SWEEP)
    facts = differences(old, new)
    results = {
        **kinds.stamp(kinds.DIFF),
        "compared": old.kind,
        "old": {"folder": old.path, "date": old.machine.get("date"), "commit": old.machine.get("git_commit")},
        "new": {"folder": new.path, "date": new.machine.get("date"), "commit": new.machine.get("git_commit")},
        "machine": facts,
        "warning": warning(facts, busy_runs(old, new)),
        "method": METHOD_TIMED if timed else METHOD_COUNTS,
        "only_in_old": [name for name in old.items if name not in new.items],
        "only_in_new": [name for name in new.items if name not in old.items],
    }
    if timed:
        rows = [timed_entry(name, old.items[name], new.items[name], old, new, shared) for name in shared]
    else:
        noise = (repeat_noise(old), repeat_noise(new))
        rows = [counted_entry(name, old.items[name], new.items[name], noise) for name in shared]
    for row in rows:
        row["tripped"] = []
    results["rows"] = rows
    if old.kind == folders.SWEEP:
        results["curves"] = sweep_curves(old, new, timed_rounds)
    elif old.kind == folders.COUNTS_SWEEP:
        results["curves"] = sweep_curves(old, new, counted_rounds)
    results["gate"] = None if factor is None else gate_json(rows, old, new, timed, factor)
    return results


def estimate_of(ratio):
    """A results.json ratio as the chart draws it."""
    low, high = ratio.get("ci95") or (None, None)
    return Estimate(ratio["value"], low, high, ratio.get("rounds") or 0)
