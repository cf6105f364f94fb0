"""kestrin-analysis gate on finished compares and sweeps whose answer is known: a row 20 % slower
than the row it is gated against, a failed run, a point with nothing to be set against, a
reference that is no row; each run as the scripts run it (the executable, its exit code, the
results.json it adds the verdicts to)."""

import json
import subprocess

import numpy as np
import pytest

from kestrin_analysis import sweep
from test_diff import ANALYSIS, compare_folder, counts_folder
from test_sweep import record


def gate(results, factor, against):
    return subprocess.run(["/usr/bin/python3", ANALYSIS, "gate", str(results), "--factor", factor,
                           "--against", against], capture_output=True, text=True, check=False, timeout=120)


def compare_results(tmp_path, levels, failures=()):
    folder = compare_folder(tmp_path / "compare", levels, seed=4, rounds=8)
    (folder / "results.md").write_text("# Kestrin compare\n")
    path = folder / "results.json"
    results = json.loads(path.read_text())
    results["settings"]["rows"] = list(levels)
    results["failures"] = list(failures)
    path.write_text(json.dumps(results))
    return path


@pytest.mark.parametrize("case, levels, failures, factor, code, named", [
    ("a row 20 % slower than its reference", {"v1_static": 9.6, "bare_static": 8.0, "v2_static": 8.0}, [],
     "1.05", 1, "v1_static: SLOWER: 1.2"),
    ("20 % slower, a gate of 1.3", {"v1_static": 9.6, "bare_static": 8.0}, [], "1.3", 0, "passed"),
    ("a failed run", {"v1_static": 8.0, "bare_static": 8.0, "v2_static": 8.0},
     ["v2_static failed in round 6; its output is in logs/v2_static-round6.log"], "1.05", 3,
     "v2_static: NOT JUDGED: a failed run: v2_static failed in round 6"),
    ("a failed run of the reference", {"v1_static": 8.0, "bare_static": 8.0},
     ["bare_static was interrupted in round 8; its output is in logs/bare_static-round8.log"], "1.05", 3,
     "v1_static: NOT JUDGED: a failed run: the reference: bare_static was interrupted"),
])
def test_a_compare_gated_against_one_of_its_rows(tmp_path, case, levels, failures, factor, code, named):
    path = compare_results(tmp_path, levels, failures)
    run = gate(path, factor, "bare_static")
    assert run.returncode == code, (case, run.stdout, run.stderr)
    assert named in run.stdout, (case, run.stdout)
    written = json.loads(path.read_text())["gate"]
    assert written["exit_code"] == code and written["against"] == "bare_static"
    assert named in (path.parent / "results.md").read_text()
    assert "bare_static" not in [row["row"] for row in written["rows"]]


def test_a_row_asked_for_that_never_finished_is_not_judged(tmp_path):
    path = compare_results(tmp_path, {"v1_static": 8.0, "bare_static": 8.0})
    results = json.loads(path.read_text())
    results["settings"]["rows"].append("v2_static")
    path.write_text(json.dumps(results))
    run = gate(path, "1.05", "bare_static")
    assert run.returncode == 3 and "v2_static: NOT JUDGED: no run of it finished" in run.stdout


@pytest.mark.parametrize("factor, against, names", [("1.05", "v9_static", "--against"), ("0", "bare_static", "--factor"),
                                                     ("fast", "bare_static", "--factor")])
def test_bad_input_exits_2_naming_it(tmp_path, factor, against, names):
    path = compare_results(tmp_path, {"v1_static": 8.0, "bare_static": 8.0})
    run = gate(path, factor, against)
    assert run.returncode == 2 and names in run.stderr
    assert "gate" not in json.loads(path.read_text())


@pytest.mark.parametrize("kind, version, field", [("counts", 1, "kind"), ("compare", 2, "schema_version")])
def test_results_of_another_kind_or_a_newer_version_exit_2_naming_the_field(tmp_path, kind, version, field):
    path = compare_results(tmp_path, {"v1_static": 8.0, "bare_static": 8.0})
    results = json.loads(path.read_text())
    path.write_text(json.dumps({**results, "kind": kind, "schema_version": version}))
    run = gate(path, "1.05", "bare_static")
    assert run.returncode == 2 and f"{path}: field '{field}'" in run.stderr, run.stderr
    assert "gate" not in json.loads(path.read_text())


@pytest.mark.parametrize("case, make", [
    ("an instruction count", lambda path: counts_folder(path, {"v1_static": 90e6, "bare_static": 60e6})),
    ("a counted sweep", lambda path: counts_folder(path, {f"whole-static-entities-{s}": 2e6 * s for s in (50, 100)})),
])
def test_a_count_written_before_results_stated_their_kind_is_refused_against_a_row(tmp_path, case, make):
    path = make(tmp_path / "old") / "results.json"
    assert "kind" not in json.loads(path.read_text())
    run = gate(path, "1.05", "bare_static")
    assert run.returncode == 2 and f"{path}: field 'kind'" in run.stderr, (case, run.stderr)
    assert "gate" not in json.loads(path.read_text())


def sweep_results(tmp_path, rounds, slower=1.0):
    """A sweep of HWInstancingBasic and entities at two sides, and ShaderBased at one (none of
    entities there); HWInstancingBasic slower times entities' frame."""
    generator = np.random.default_rng(9)
    records = []
    for number in range(1, rounds + 1):
        for technique, side, level in (("entities", 100, 10.0), ("entities", 250, 20.0),
                                       ("HWInstancingBasic", 100, 10.0 * slower),
                                       ("HWInstancingBasic", 250, 20.0 * slower), ("ShaderBased", 350, 30.0)):
            records.append(record(number, level * np.exp(generator.normal(0, 0.01) + generator.normal(0, 0.01, 10)),
                                  technique=technique, side=side))
    facts = {"machine": {}, "settings": {"rounds": rounds}, "failures": []}
    path = tmp_path / "results.json"
    path.write_text(json.dumps(sweep.analyse(records, facts, [])))
    return path


@pytest.mark.parametrize("rounds, slower, code, named", [
    (3, 1.3, 1, "fixed-static-HWInstancingBasic-250: SLOWER"),
    (1, 1.3, 3, "fixed-static-HWInstancingBasic-100: NOT JUDGED: no interval (one round)"),
    (3, 1.0, 3, "fixed-static-ShaderBased-350: NOT JUDGED: only one side has it (the entities point"),
])
def test_a_sweep_gated_against_one_technique_point_by_point(tmp_path, rounds, slower, code, named):
    run = gate(sweep_results(tmp_path, rounds, slower), "1.05", "entities")
    assert run.returncode == code, run.stdout
    assert named in run.stdout
