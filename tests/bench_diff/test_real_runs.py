"""scripts/bench-diff.sh on two real small runs of this build's benchmark programs, the same
build twice: a short timed compare and an instruction count of two rows with few frames."""

import json
import os
import shutil
import subprocess
import sys

import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("KESTRIN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "analysis"))
import schema_check  # noqa: E402


# The longest one command may take: far beyond what a loaded 2-CPU machine needs, and short of the
# set's time limit, so that a hang fails naming the command (subprocess.TimeoutExpired).
PATIENCE = 300


def run(script, *arguments, **environment):
    return subprocess.run([os.path.join(SOURCE_DIR, "scripts", script), *map(str, arguments)],
                          capture_output=True, text=True, check=False, timeout=PATIENCE,
                          env={**os.environ, "BUILD_DIR": BUILD_DIR, **environment})


def result_folder(parent):
    (made,) = os.listdir(parent)
    return os.path.join(parent, made)


def two_runs(tmp_path, *arguments):
    """The same command twice, side by side; the two result folders."""
    folders = []
    processes = []
    for name in ("old", "new"):
        parent = tmp_path / name
        parent.mkdir()
        processes.append(subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "bench.sh"), *arguments,
                                           "--out", str(parent)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                          text=True, env={**os.environ, "BUILD_DIR": BUILD_DIR}))
        folders.append(parent)
    for process in processes:
        try:
            output, _ = process.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            for each in processes:
                each.kill()
            raise
        assert process.returncode == 0, output
    return [result_folder(parent) for parent in folders]


def diff_results(tmp_path, old, new, *options):
    """The before/after's run and results, each of the three results.json checked against its schema."""
    out = tmp_path / "diff"
    finished = run("bench-diff.sh", old, new, "--out", out, *options)
    written = os.path.join(result_folder(out), "results.json")
    for path in (os.path.join(old, "results.json"), os.path.join(new, "results.json"), written):
        schema_check.assert_matches(path)
    with open(written, encoding="utf-8") as file:
        return finished, json.load(file)


def test_a_short_timed_compare_against_itself(tmp_path):
    old, new = two_runs(tmp_path, "--rounds", "3", "--frames", "5", "--rows", "v1_static,bare_static")
    finished, results = diff_results(tmp_path, old, new, "--gate", "100")
    assert finished.returncode == 0, finished.stderr
    assert results["compared"] == "compare"
    rows = {row["row"]: row for row in results["rows"]}
    assert set(rows) == {"v1_static", "bare_static"}
    for row in rows.values():
        frame = row["figures"]["frame_median"]
        assert frame["ci95"][0] <= frame["value"] <= frame["ci95"][1]
        assert set(row["figures"]) == {"frame_median", "exec_to_first_frame", "peak_rss"}
    assert rows["v1_static"]["bare_change"]["row"] == "bare_static"
    assert {fact["fact"] for fact in results["machine"] if fact["differs"]} <= {"highest load average"}
    assert "| v1_static" in finished.stdout and "Gate 100, judged by" in finished.stdout


def test_an_instruction_count_against_itself_and_a_gate_below_1_trips(tmp_path):
    if os.environ.get("KESTRIN_SANITIZED") == "1":
        pytest.skip("valgrind cannot run the sanitizer build's programs")
    if shutil.which("valgrind") is None:
        pytest.skip("no valgrind on this machine")
    old, new = two_runs(tmp_path, "--instructions", "--rows", "v1_static", "--frames", "1,2", "--repeat", "none",
                        "--jobs", "2")
    finished, results = diff_results(tmp_path, old, new, "--gate", "0.5")
    assert finished.returncode == 1, finished.stderr
    assert results["compared"] == "counts"
    # v1_static brings its bare-engine row along.
    assert results["gate"]["tripped"] == ["v1_static", "bare_static"]
    for row in results["rows"]:
        startup = row["scopes"]["startup"]
        # Start-up is the same work in both runs: it repeats to within a few per cent.
        assert 0.95 < startup["ratio"] < 1.05
        assert startup["split"]["engine"]["old"] > 0
        assert row["functions"]["per_frame"] is not None
    assert "TRIPPED" in finished.stdout


@pytest.mark.parametrize("rounds, code, said", [("3", 0, "Gate 100: passed: every row judged, none slower (exit 0)"),
                                                ("2", 3, "v1_static@2: NOT JUDGED: too few rounds for a verdict")])
def test_a_timed_compare_gated_against_one_of_its_rows(tmp_path, rounds, code, said):
    finished = run("bench.sh", "--rounds", rounds, "--frames", "5", "--rows", "v1_static,v1_static@2",
                   "--gate", "100", "--gate-against", "v1_static", "--out", tmp_path)
    assert finished.returncode == code, finished.stdout + finished.stderr
    assert said in finished.stdout
    with open(os.path.join(result_folder(tmp_path), "results.json"), encoding="utf-8") as file:
        gate = json.load(file)["gate"]
    assert gate["exit_code"] == code and gate["against"] == "v1_static"


def test_a_quick_sweep_cannot_pass_a_gate(tmp_path):
    finished = run("sweep.sh", "--quick", "--sides", "50", "--techniques", "HWInstancingBasic,entities",
                   "--modes", "static", "--gate", "1.05", "--gate-against", "entities", "--out", tmp_path)
    assert finished.returncode == 3, finished.stdout + finished.stderr
    assert "fixed-static-HWInstancingBasic-50: NOT JUDGED: no interval (one round)" in finished.stdout
