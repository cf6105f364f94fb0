"""Every JSON file the analysis's commands write, made by the command line as the scripts run it on
small made-up input and checked against schemas/KIND.schema.json; the schemas set against the kinds
the readers know, and against damaged files that they must refuse while they take added fields.
The programs' records and the scripts' own folders are checked where the C++ tests run them."""

import copy
import json
import os
import subprocess

import pytest

import schema_check
import test_callgrind
import test_compare_command
import test_counts
import test_diff
import test_sweep
from conftest import SOURCE_DIR
from kestrin_analysis import kinds

ANALYSIS = os.path.join(SOURCE_DIR, "analysis", "kestrin-analysis")
COUNTED_ROWS = ("TextureVTF", "HWInstancingBasic", "entities", "raw-gl-pretransformed")


def run(*arguments):
    finished = subprocess.run(["/usr/bin/python3", ANALYSIS, *map(str, arguments)], capture_output=True, text=True,
                              check=False)
    assert finished.returncode == 0, finished.stderr
    return finished


def facts(tmp_path, *settings):
    order = tmp_path / "order.json"
    run("order", "a", "b", "--rounds", "2", "--out", order)
    path = tmp_path / "facts.json"
    run("facts", "--source-dir", SOURCE_DIR, "--setting", "rounds=2", "--setting", "frames=30",
        "--setting", "warmup=1", *settings, "--order", order, "--out", path)
    return path


def out_folder(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    return out


def write_lines(path, records):
    path.write_text("".join(json.dumps(record) + "\n" for record in records))
    return path


def write_order(tmp_path):
    run("order", "v1_static", "v1_dynamic", "bare_static", "--rounds", "3", "--method", "random", "--out",
        tmp_path / "order.json")
    return tmp_path / "order.json"


def write_facts(tmp_path):
    return facts(tmp_path, "--list-setting", "rows=v1_static,v1_dynamic")


def write_compare(tmp_path):
    make = test_compare_command.record
    records = write_lines(tmp_path / "records.jsonl",
                          [make(variant, r, [level + r, level + 2 * r, level]) for r in (1, 2, 3)
                           for variant, level in (("v1_static", 10.0), ("v1_dynamic", 15.0))])
    out = out_folder(tmp_path)
    run("compare", records, "--facts", write_facts(tmp_path), "--out", out)
    return out / "results.json"


def write_sweep(tmp_path):
    make = test_sweep.record
    records = write_lines(tmp_path / "records.jsonl",
                          [make(r, [5.0 + side / 50 + r, 6.0 + side / 50], technique=technique, side=side)
                           for r in (1, 2) for side in (50, 100) for technique in ("HWInstancingBasic", "entities")])
    out = out_folder(tmp_path)
    run("sweep", records, "--facts", facts(tmp_path), "--out", out)
    return out / "results.json"


def write_gated_compare(tmp_path):
    results = write_compare(tmp_path)
    subprocess.run(["/usr/bin/python3", ANALYSIS, "gate", results, "--factor", "1.05", "--against", "v1_static"],
                   capture_output=True, check=False)
    assert "gate" in json.loads(results.read_text())
    return results


def write_costs(tmp_path):
    dumps = [test_callgrind.dump(tmp_path, part, test_callgrind.FRAME, 697) for part in (1, 2)]
    run("count-run", *dumps, "--frames", "2", "--own", test_callgrind.OWN, "--out", tmp_path / "costs.json")
    return tmp_path / "costs.json"


def counted(tmp_path, *options):
    work = tmp_path / "work"
    work.mkdir()
    for technique in COUNTED_ROWS:
        for kind, frames in (("short", 4), ("long", 12)):
            test_counts.write_run(work, f"whole-dynamic-{technique}-250-{kind}", frames, 3000e6, 1000e6)
    test_counts.write_run(work, "whole-dynamic-entities-250-repeat", 4, 3004e6, 1000e6)
    rows = [f"--row=whole-dynamic-{t}-250|kestrin_bench_v1_dynamic|--side 250|whole-dynamic-entities-250"
            for t in COUNTED_ROWS]
    out = out_folder(tmp_path)
    run("counts", work, *rows, "--repeat", "whole-dynamic-entities-250", "--facts", facts(tmp_path), "--logs",
        tmp_path / "logs", "--out", out, *options)
    return out / "results.json"


def write_diff(tmp_path):
    old = test_diff.compare_folder(tmp_path / "old", {"v1_dynamic": 30.0, "bare_dynamic": 28.0}, seed=1)
    new = test_diff.compare_folder(tmp_path / "new", {"v1_dynamic": 33.0, "bare_dynamic": 28.0}, seed=2)
    subprocess.run(["/usr/bin/python3", ANALYSIS, "diff", old, new, "--gate", "1.05", "--out", tmp_path / "diff"],
                   capture_output=True, check=False)
    (made,) = os.listdir(tmp_path / "diff")
    return tmp_path / "diff" / made / "results.json"


def write_counted_diff(tmp_path):
    old = test_diff.counts_folder(tmp_path / "old", {"v1_static": 2e6, "bare_static": 1.5e6})
    new = test_diff.counts_folder(tmp_path / "new", {"v1_static": 2.1e6, "bare_static": 1.5e6})
    run("diff", old, new, "--out", tmp_path / "diff")
    (made,) = os.listdir(tmp_path / "diff")
    return tmp_path / "diff" / made / "results.json"


def write_states(tmp_path):
    records = test_compare_command.state_records(tmp_path)
    out = out_folder(tmp_path)
    run("states", records, "--facts", facts(tmp_path), "--out", out)
    return out / "results.json"


# kind -> what writes one, as the scripts run it.
WRITERS = [
    (kinds.ROUND_ORDER, write_order),
    (kinds.RUN_FACTS, write_facts),
    (kinds.COMPARE, write_compare),
    (kinds.COMPARE, write_gated_compare),
    (kinds.SWEEP, write_sweep),
    (kinds.CALLGRIND_COSTS, write_costs),
    (kinds.COUNTS, lambda tmp_path: counted(tmp_path)),
    (kinds.COUNTED_SWEEP, lambda tmp_path: counted(tmp_path, "--points")),
    (kinds.DIFF, write_diff),
    (kinds.DIFF, write_counted_diff),
    (kinds.STATES, write_states),
]


@pytest.mark.parametrize("kind, write", WRITERS, ids=[f"{kind}-{write.__name__}" for kind, write in WRITERS])
def test_every_file_written_states_its_kind_and_matches_its_schema(tmp_path, kind, write):
    schema_check.assert_matches(write(tmp_path), kind)


def test_every_kind_written_has_a_schema_that_takes_its_kind_and_version_alone():
    assert schema_check.kinds() == sorted(kinds.VERSIONS)
    for kind, version in kinds.VERSIONS.items():
        stated = schema_check.problems(kinds.stamp(kind), kind)
        assert not [problem for problem in stated if problem.startswith(("kind:", "schema_version:"))], stated
        foreign = schema_check.problems({"kind": "other", "schema_version": version + 1}, kind)
        assert {problem.split(":")[0] for problem in foreign} >= {"kind", "schema_version"}, foreign


def drop(*path):
    def change(data):
        for key in path[:-1]:
            data = data[key]
        del data[path[-1]]
    return change


def put(value, *path):
    def change(data):
        for key in path[:-1]:
            data = data[key]
        data[path[-1]] = value
    return change


# A file of each writer changed as a damaged or foreign one would be: the schema must refuse it.
DAMAGED = [
    ("compare without its kind", write_compare, drop("kind"), "'kind' is a required property"),
    ("compare of a later version", write_compare, put(2, "schema_version"), "schema_version: 1 was expected"),
    ("compare stated as a sweep", write_compare, put("sweep", "kind"), "'compare' was expected"),
    ("a median frame below 0", write_compare, put(-1.0, "rows", 0, "frame_ms", "median"), "rows/0/frame_ms/median"),
    ("a record without frames", write_compare, drop("records", 1, "frame_trace_ms"), "records/1"),
    ("a record of a foreign kind", write_compare, put("bench_recrd", "records", 0, "kind"), "records/0"),
    ("a stated bench record without its fields", write_compare, put("bench_record", "records", 0, "kind"),
     "records/0"),
    ("a sweep point without its side", write_sweep, drop("records", 0, "point", "side"), "records/0"),
    ("a counted row with a count as text", lambda t: counted(t), put("many", "rows", 0, "per_frame", "instructions"),
     "rows/0/per_frame/instructions"),
    ("a counted sweep row named as no point", lambda t: counted(t, "--points"), put("v1_static", "rows", 0, "row"),
     "rows/0/row"),
    ("costs of an unknown category", write_costs, put(["gpu", "a.so", "f", 1.0], "scopes", "frames", "own", 0),
     "scopes/frames/own/0/0"),
    ("facts whose failures are no texts", write_facts, put([1], "failures"), "failures/0"),
    ("a diff of an unknown kind", write_diff, put("states", "compared"), "compared"),
]


@pytest.mark.parametrize("name, write, change, expected", DAMAGED, ids=[case[0] for case in DAMAGED])
def test_a_damaged_file_is_refused_by_its_schema_and_an_added_field_is_not(tmp_path, name, write, change, expected):
    data = json.loads(write(tmp_path).read_text())
    added = copy.deepcopy(data)
    added["picture"] = {"matches": True, "pixels_differing": 0, "against": "earlier.png"}
    assert schema_check.problems(added) == []
    kind = data["kind"]
    change(data)
    found = schema_check.problems(data, kind)
    assert any(expected in problem for problem in found), found
