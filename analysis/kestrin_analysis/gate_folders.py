"""The gate of one finished compare or sweep (kestrin-analysis gate): every row set against one row
(for a sweep, every point against the point of one technique at the same view, mode, engine and
side), paired per round; the verdicts added to its results.json as "gate" and under the table of
its results.md."""

import os

from . import gate, intervals, kinds, quantiles, runs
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


def run(arguments):
    try:
        factor = gate.factor_of(arguments.factor)
    except gate.FactorError as error:
        raise InputError("--factor", str(error))
    results = read_object(arguments.results)
    kind, _ = check_kind(arguments.results, results, (kinds.COMPARE, kinds.SWEEP))
    # Written before results stated their kind: a sweep's has points.
    sweep = kind == kinds.SWEEP if kind else "points" in results
    items = sweep_items(results, arguments.against) if sweep else compare_items(results, arguments.against)
    result = gate.judge(items, factor)
    results["gate"] = {**result.json(), "against": arguments.against, "lines": result.lines()}
    runs.write_json(arguments.results, results)
    text = f"Gate {factor:g} against {arguments.against}; rule: {gate.RULE}.\n\n" + "\n".join(result.lines()) + "\n"
    table = os.path.join(os.path.dirname(arguments.results), "results.md")
    if os.path.exists(table):
        with open(table, encoding="utf-8") as file:
            write_whole(table, file.read() + "\n" + text)
    print(text, end="")
    return result.exit_code
