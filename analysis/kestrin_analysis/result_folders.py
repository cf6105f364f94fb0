"""A benchmark command's result folder read back for a before/after comparison: its kind, as its
results.json states it (or, written before results stated their kind, as the fields that only that
command writes tell it), its machine and settings, and per row or point the per-round figures
(timed) or the counts (instruction counts). Anything missing or damaged, of another kind or of a
newer schema_version, is an InputError naming the file and the field."""

import os
import re
from dataclasses import dataclass, field

from . import catalog, kinds, quantiles, runs
from .records import Fields, InputError, check_kind, open_regular, read_object

COMPARE, SWEEP, COUNTS, COUNTS_SWEEP = kinds.COMPARE, kinds.SWEEP, kinds.COUNTS, kinds.COUNTED_SWEEP
KIND_NAMES = {COMPARE: "a timed compare (scripts/bench.sh)", SWEEP: "a timed sweep (scripts/sweep.sh)",
              COUNTS: "an instruction count (scripts/bench.sh --instructions)",
              COUNTS_SWEEP: "an instruction-count sweep (scripts/sweep.sh --instructions)"}
# A counted sweep names its rows VIEW-MODE-TECHNIQUE-SIDE[-pbN]; before it had views, MODE-TECHNIQUE-SIDE.
EARLIER_SWEEP_POINT = re.compile(rf"^(?P<mode>{'|'.join(catalog.MODES)})-(?P<technique>.+)-(?P<side>[0-9]+)$")
SCOPES = ("per_frame", "startup")


@dataclass
class Timed:
    """A row of a compare or a point of a sweep: figure -> {round: value}."""
    name: str
    label: str
    figures: dict
    bare: str | None = None
    cubes: int | None = None
    group: tuple | None = None


@dataclass
class Counted:
    """A counted row or sweep point: instructions per frame and at start-up, each split."""
    name: str
    per_frame: float
    startup: float
    splits: dict
    bare: str | None
    functions_file: str
    frames_between: int = 0
    cubes: int | None = None
    group: tuple | None = None


@dataclass
class Folder:
    path: str
    kind: str
    machine: dict
    settings: dict
    items: dict = field(default_factory=dict)
    repeat: dict | None = None
    raw: dict = field(default_factory=dict)


def results_path(folder):
    if not os.path.isdir(folder):
        raise InputError(folder, "is not a folder")
    return os.path.join(folder, "results.json")


def kind_v0(path, results):
    """Which command wrote a results.json of before results stated their kind, by its fields."""
    rows = results.get("rows")
    if isinstance(results.get("points"), list):
        return SWEEP
    if isinstance(rows, list) and rows and all(isinstance(row, dict) for row in rows):
        if any("per_frame" in row or row.get("status") == "counted" for row in rows):
            counted = [row.get("row", "") for row in rows if row.get("status", "counted") == "counted"]
            if counted and all(sweep_point_of_v0(str(name)) for name in counted):
                return COUNTS_SWEEP
            return COUNTS
        if isinstance(results.get("records"), list):
            return COMPARE
    raise InputError(path, "is no result of a Kestrin benchmark command (neither a compare's rows "
                     "and records, a sweep's points, nor an instruction count's counted rows)")


def sweep_point_of_v0(name):
    """A counted sweep point's view, mode, technique, side and instances per batch, or None; of a
    results.json of before results stated their kind, also an earlier point's name."""
    point = catalog.parse_point(name)
    earlier = EARLIER_SWEEP_POINT.match(name) if point is None else None
    if earlier:
        point = catalog.Point(None, earlier["mode"], earlier["technique"], int(earlier["side"]))
    return point


def round_of(fields):
    return fields.get("round", "count")


def per_round(records, pick):
    """figure -> {round: value} over records [(Fields, record)]; a run without the figure is left
    out of it."""
    found = {}
    for fields, record in records:
        value = pick(fields, record)
        if value is not None:
            found[round_of(fields)] = value
    return found


def timed_figures(records):
    """The figures a before/after sets side by side, per round: median frame, p99 where every
    run of the row has frames enough, exec to first frame, peak resident memory."""
    traces = [fields.get("frame_trace_ms", "numbers") for fields, _ in records]
    figures = {"frame_median": per_round(records, lambda f, r: quantiles.median(f.get("frame_trace_ms", "numbers")))}
    if quantiles.tail_reason(min(len(trace) for trace in traces)) is None:
        figures["frame_p99"] = per_round(
            records, lambda f, r: quantiles.quantile(f.get("frame_trace_ms", "numbers"), 0.99))
    figures["exec_to_first_frame"] = per_round(
        records, lambda f, r: f.nested("startup_ms").get("exec_to_first_frame", "positive", required=False)
        if "startup_ms" in r else None)
    figures["peak_rss"] = per_round(records, lambda f, r: f.get("peak_rss_kb", "positive", required=False))
    return {name: values for name, values in figures.items() if values}


def checked_records(path, results):
    records = Fields(path, results).get("records", "list")
    checked = []
    for index, record in enumerate(records):
        where = f"records[{index}]"
        if not isinstance(record, dict):
            raise InputError(path, "must be an object", where)
        checked.append((Fields(path, record, where + "."), record))
    return checked


def bare_row_of(name, summary):
    """The row a compare set this one against on the bare engine: as its summary names it, else
    by the scene its variant draws."""
    named = ((summary or {}).get("bare_engine") or {}).get("row")
    if named or name.startswith("bare_"):
        return named
    return catalog.bare_row_of((summary or {}).get("variant", name))


def read_compare(path, folder, results):
    records = checked_records(path, results)
    by_row = {}
    for fields, record in records:
        fields.get("variant", "text")
        by_row.setdefault(runs.row_name(record), []).append((fields, record))
    summaries = {row.get("row"): row for row in results["rows"] if isinstance(row, dict)}
    # In the table's order, which the rounds' own orders do not keep.
    order = [name for name in summaries if name in by_row] + [name for name in by_row if name not in summaries]
    items = {}
    for name in order:
        made = by_row[name]
        summary = summaries.get(name)
        label = (summary or {}).get("label") or made[0][1].get("label") or name
        items[name] = Timed(name, label, timed_figures(made), bare=bare_row_of(name, summary))
    return items


def sweep_point(fields, record):
    """A sweep record's point: its name and the curve it lies on (view, mode, engine, technique,
    instances per batch)."""
    point = fields.nested("point")
    group = tuple(point.get(key, "text", required=False) for key in ("view", "mode", "engine", "technique"))
    return point.get("name", "text"), group + (record["point"].get("per_batch"),)


def sweep_point_v0(fields, record):
    """As sweep_point; a sweep that did not record its points: mode, technique and side."""
    if "point" in record:
        return sweep_point(fields, record)
    where = fields.nested("field")
    mode, technique = fields.get("mode", "text"), where.get("technique", "text")
    return f"{mode}-{technique}-{where.get('side', 'count')}", (mode, technique)


def read_sweep(path, folder, results, point_of=sweep_point):
    by_point = {}
    for fields, record in checked_records(path, results):
        if record.get("incomplete"):
            continue
        name, group = point_of(fields, record)
        by_point.setdefault((name, group), []).append((fields, record))
    items = {}
    for (name, group), made in by_point.items():
        cubes = made[0][0].nested("field").get("cubes", "count")
        items[name] = Timed(name, name, timed_figures(made), cubes=cubes, group=group)
    # By curve and size, which the rounds' own orders do not keep.
    return dict(sorted(items.items(), key=lambda item: (str(item[1].group), item[1].cubes)))


def read_sweep_v0(path, folder, results):
    return read_sweep(path, folder, results, sweep_point_v0)


def read_counts(path, folder, results, sweep=False, point_of=catalog.parse_point):
    items = {}
    rows = Fields(path, results).get("rows", "list")
    for index, row in enumerate(rows):
        fields = Fields(path, row, f"rows[{index}].") if isinstance(row, dict) else None
        if fields is None:
            raise InputError(path, "must be an object", f"rows[{index}]")
        if row.get("status", "counted") != "counted":
            continue
        name = fields.get("row", "text")
        scopes = {scope: fields.nested(scope) for scope in SCOPES}
        splits = {scope: {key: value for key, value in scopes[scope].get("categories", "object").items()
                          if isinstance(value, (int, float))} for scope in SCOPES}
        frames = fields.nested("frames")
        item = Counted(name, scopes["per_frame"].get("instructions", "number"),
                       scopes["startup"].get("instructions", "positive"), splits,
                       fields.get("bare_row", "text", required=False),
                       os.path.join(folder, "rows", name + ".tsv"),
                       frames.get("long", "count") - frames.get("short", "count"))
        point = point_of(name)
        if sweep and point:
            item.cubes = point.side ** 2
            item.group = (point.view, point.mode, point.technique, point.per_batch)
        items[name] = item
    return items


def read_folder(folder):
    """The folder's results.json, its kind and every row or point's figures."""
    path = results_path(folder)
    if not os.path.exists(path):
        raise InputError(folder, "holds no results.json: it is no finished result folder")
    results = read_object(path)
    kind, version = check_kind(path, results, KIND_NAMES)
    if kind is None:
        kind = kind_v0(path, results)
    fields = Fields(path, results)
    machine = fields.get("machine", "object")
    settings = fields.get("settings", "object")
    items = READERS[kind, version](path, folder, results)
    if not items:
        raise InputError(path, "holds no finished row or point", "records" if kind in (COMPARE, SWEEP) else "rows")
    repeat = results.get("repeat") if isinstance(results.get("repeat"), dict) else None
    return Folder(folder, kind, machine, settings, items, repeat, results)


def read_counted_sweep(path, folder, results):
    return read_counts(path, folder, results, True)


def read_counted_sweep_v0(path, folder, results):
    return read_counts(path, folder, results, True, sweep_point_of_v0)


# What reads each kind's rows or points, by schema_version. Version 0, written before results
# stated their kind, held earlier shapes of the sweeps' points; a compare's and a count's shape
# stayed as it was.
READERS = {
    (COMPARE, 1): read_compare, (COMPARE, 0): read_compare,
    (SWEEP, 1): read_sweep, (SWEEP, 0): read_sweep_v0,
    (COUNTS, 1): read_counts, (COUNTS, 0): read_counts,
    (COUNTS_SWEEP, 1): read_counted_sweep, (COUNTS_SWEEP, 0): read_counted_sweep_v0,
}


def function_counts(path, scope):
    """One counted row's instructions per function in one scope, from rows/<row>.tsv."""
    found = {}
    try:
        with open_regular(path) as file:
            for number, line in enumerate(file, 1):
                cells = line.rstrip("\n").split("\t")
                # SCOPE CATEGORY OBJECT FUNCTION COUNT, or as counts wrote it before the split by
                # caller, SCOPE function OBJECT: FUNCTION COUNT.
                if cells[0] != scope or len(cells) not in (4, 5) or (len(cells) == 4 and cells[1] != "function"):
                    continue
                name = cells[2] if len(cells) == 4 else f"{cells[2]}: {cells[3]}"
                try:
                    found[name] = found.get(name, 0.0) + float(cells[-1])
                except ValueError:
                    raise InputError(f"{path} line {number}", f"holds '{cells[-1]}' where a count belongs")
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(path, f"cannot be read ({getattr(error, 'strerror', None) or error})")
    return found
