"""The gate of one finished compare, sweep or instruction count (kestrin-analysis gate): every row
set against one row (for a sweep, every point against the point of one technique at the same view,
mode, engine and side), or with --baseline every row against its own ROW@baseline, paired per round
(counted: NEW / baseline with its repeat band); the verdicts added to its results.json as "gate"
and under the table of its results.md."""

import os

from . import gate, intervals, kinds, quantiles, result_folders, runs
from .baseline import BASELINE_SUFFIX
from .publish import write_whole
from .records import InputError, check_kind, read_object


def paired_item(name, rounds, reference, failed):
    """A gate item of one row against the reference: round -> figure for each."""
    if not rounds:
        return gate.Ratio(name, failed=failed, no_figure="no run of it finished")
    if not set(rounds) & set(reference):
        return gate.Ratio(name, failed=failed, no_figure="no round shared with the reference")
    estimate = intervals.paired_ratio({r: [v] for r, v in rounds.items()}, {r: [v] for r, v in reference.items()})
    return gate.Ratio(name, estimate.value, estimate.low, estimate.high, estimate.rounds, failed=failed)


def compare_items(results, against):
    medians = {}
    for record in results["records"]:
        medians.setdefault(runs.row_name(record), {})[record["round"]] = quantiles.median(record["frame_trace_ms"])
    asked = list(results["settings"].get("rows") or []) or list(medians)
    if against not in asked:
        raise InputError("--against", f"names no row of this compare ('{against}'; rows: {', '.join(asked)})")
    failures = results.get("failures") or []
    reference_failed = [f"the reference: {text}" for text in gate.failed_runs(failures, against)]
    return [paired_item(name, medians.get(name, {}), medians.get(against, {}),
                        gate.failed_runs(failures, name) + reference_failed)
            for name in asked if name != against]


def sweep_items(results, against):
    def place(point):
        return (point["view"], point["mode"], point["engine"], point["side"])

    def rounds_of(point):
        frame = point["frame_ms"]
        return dict(zip(frame["round_numbers"], frame["round_medians"]))

    points = results["points"]
    if not any(point["technique"] == against for point in points):
        raise InputError("--against", f"names no technique of this sweep ('{against}')")
    references = {place(p): p for p in points if p["technique"] == against and not p.get("per_batch")}
    failures = results.get("failures") or []
    items = []
    for point in points:
        if point["technique"] == against and not point.get("per_batch"):
            continue
        reference = references.get(place(point))
        failed = gate.failed_runs(failures, point["name"])
        if reference is None:
            items.append(gate.Ratio(point["name"], failed=failed, missing=f"the {against} point of its place"))
            continue
        failed += [f"the reference: {text}" for text in gate.failed_runs(failures, reference["name"])]
        items.append(paired_item(point["name"], rounds_of(point), rounds_of(reference), failed))
    named = {point["name"] for point in points}
    # A point that never finished a run has no summary; its failures still name it.
    for name in dict.fromkeys(f["point"] for f in failures if isinstance(f, dict) and f.get("point") not in named):
        items.append(gate.Ratio(name, failed=gate.failed_runs(failures, name)))
    return items


def record_medians(results):
    """name -> round -> median frame, of every run a compare or sweep recorded."""
    medians = {}
    for record in results["records"]:
        name = record["point"]["name"] if "point" in record else runs.row_name(record)
        medians.setdefault(name, {})[record["round"]] = quantiles.median(record["frame_trace_ms"])
    return medians


def baseline_items(results):
    """Every row (or point) of NEW against its ROW@baseline, paired per round."""
    medians = record_medians(results)
    failures = results.get("failures") or []
    if "points" in results:
        asked = [point["name"] for point in results["points"]]
        asked += [f["point"] for f in failures if isinstance(f, dict) and f.get("point") not in asked
                  and not str(f.get("point")).endswith(BASELINE_SUFFIX)]
    else:
        asked = [name for name in results["settings"].get("rows") or medians if not name.endswith(BASELINE_SUFFIX)]
    items = []
    for name in dict.fromkeys(asked):
        baseline = name + BASELINE_SUFFIX
        failed = gate.failed_runs(failures, name) + [f"the baseline: {text}" for text in gate.failed_runs(failures, baseline)]
        if baseline not in medians and not failed:
            items.append(gate.Ratio(name, missing="the baseline"))
            continue
        items.append(paired_item(name, medians.get(name, {}), medians.get(baseline, {}), failed))
    return items


def counted_items(results):
    """Every counted row of NEW against its baseline, per frame and at start-up."""
    items = []
    for row in results["rows"]:
        if row["row"].endswith(BASELINE_SUFFIX):
            continue
        against = row.get("baseline")
        for scope, scope_name in (("per_frame", "per frame"), ("startup", "start-up")):
            name = f"{row['row']} {scope_name}"
            if row.get("status") != "counted":
                items.append(gate.Count(name, missing="NEW (" + row.get("status", "not counted") + ")"))
            elif not against:
                items.append(gate.Count(name, missing="the baseline"))
            else:
                items.append(gate.Count(name, against[scope]["ratio"], against[scope]["band"]))
    return items


def items_of(path, results, against, baseline):
    """The gate's items of a results.json, by its stated kind (or, written before results stated
    one, by the kind its version-0 reader tells from its fields)."""
    allowed = (kinds.COMPARE, kinds.SWEEP, kinds.COUNTS, kinds.COUNTED_SWEEP) if baseline else (kinds.COMPARE, kinds.SWEEP)
    kind, _ = check_kind(path, results, allowed)
    if kind is None:
        kind, _ = check_kind(path, {"kind": result_folders.kind_v0(path, results)}, allowed)
    if baseline:
        return counted_items(results) if kind in (kinds.COUNTS, kinds.COUNTED_SWEEP) else baseline_items(results)
    if not against:
        raise InputError("--against", "the gate needs --against ROW or --baseline")
    return sweep_items(results, against) if kind == kinds.SWEEP else compare_items(results, against)


def run(arguments):
    try:
        factor = gate.factor_of(arguments.factor)
    except gate.FactorError as error:
        raise InputError("--factor", str(error))
    results = read_object(arguments.results)
    items = items_of(arguments.results, results, arguments.against, arguments.baseline)
    result = gate.judge(items, factor)
    results["gate"] = {**result.json(), "against": "the baseline" if arguments.baseline else arguments.against,
                       "lines": result.lines()}
    runs.write_json(arguments.results, results)
    against = "each row's baseline" if arguments.baseline else arguments.against
    text = f"Gate {factor:g} against {against}; rule: {gate.RULE}.\n\n" + "\n".join(result.lines()) + "\n"
    table = os.path.join(os.path.dirname(arguments.results), "results.md")
    if os.path.exists(table):
        with open(table, encoding="utf-8") as file:
            write_whole(table, file.read() + "\n" + text)
    print(text, end="")
    return result.exit_code
