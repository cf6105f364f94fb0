"""--baseline REF on the benchmark commands as a user runs them, on this build's benchmark programs:
every REF they cannot use refused with exit 2 before any row runs, and an A/A of the checkout's
HEAD against this build, timed in short rounds and counted with few frames."""

import json
import os
import subprocess
import sys

import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "analysis"))
import schema_check  # noqa: E402
BUILD_DIR = os.environ.get("KESTRIN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
SANITIZED = os.environ.get("KESTRIN_SANITIZED") == "1"


def two_cpus():
    """The first two CPUs this test may use: every run stays on them, as on a 2-CPU machine."""
    allowed = sorted(os.sched_getaffinity(0))
    return ",".join(map(str, allowed[:2]))


def run(script, *arguments, **environment):
    return subprocess.run([os.path.join(SOURCE_DIR, "scripts", script), *map(str, arguments)],
                          capture_output=True, text=True, check=False, timeout=1500,
                          env={**os.environ, "BUILD_DIR": BUILD_DIR, **environment})


def only_folder(parent):
    (made,) = os.listdir(parent)
    return os.path.join(parent, made)


def cached():
    """The baseline builds the checkout holds."""
    cache = os.path.join(SOURCE_DIR, "build-baselines")
    return sorted(os.listdir(cache)) if os.path.isdir(cache) else []


COMMANDS = [("bench.sh",), ("bench.sh", "--instructions"), ("sweep.sh", "--instructions", "--quick"), ("sweep.sh", "--quick")]


@pytest.mark.parametrize("command", COMMANDS, ids=" ".join)
@pytest.mark.parametrize("ref, message", [
    ("no-such-branch-of-kestrin", "--baseline 'no-such-branch-of-kestrin' names no commit of this repository and no build folder"),
    ("--rows", "--baseline '--rows' names no commit"),
    ("", "--baseline needs a value"),
    ("/", "--baseline '/' is a folder but holds no build"),
])
def test_a_baseline_it_cannot_use_exits_2_naming_it_before_any_row_runs(tmp_path, command, ref, message):
    out = tmp_path / "out"
    before = cached()
    refused = run(*command, "--baseline", ref, "--out", out)
    assert refused.returncode == 2, refused.stdout + refused.stderr
    assert message in refused.stderr
    assert "round 1" not in refused.stdout and "runs under callgrind" not in refused.stdout
    # Nothing left behind: not even the output parent, and no baseline build.
    assert not out.exists()
    assert cached() == before


def rows_of(results):
    return {row["row"]: row for row in results["rows"]}


def test_head_against_this_build_timed_in_short_rounds(tmp_path):
    out = tmp_path / "out"
    finished = run("bench.sh", "--baseline", "HEAD", "--rows", "v1_static,bare_static", "--rounds", "4",
                   "--frames", "5", "--warmup", "1", "--out", out, CORES=two_cpus())
    assert finished.returncode == 0, finished.stdout + finished.stderr
    assert "baseline: " in finished.stderr and "build-baselines/" in finished.stderr
    folder = only_folder(out)
    schema_check.assert_matches(os.path.join(folder, "results.json"), "compare")
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    head = subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
    assert results["settings"]["baseline_commit"] == head
    # The machine's facts name the llvmpipe threads the pinning to CORES gave every row.
    threads = os.environ.get("LP_NUM_THREADS") or str(len(two_cpus().split(",")))
    assert results["machine"]["llvmpipe_threads"] == threads
    rows = rows_of(results)
    assert set(rows) == {"v1_static", "bare_static", "v1_static@baseline", "bare_static@baseline"}
    # One order over both builds' rows, every row once a round, each its own process.
    for order in results["settings"]["order"]["rounds"]:
        assert sorted(order) == sorted(rows)
    assert len(results["records"]) == 4 * len(rows)
    for name in ("v1_static", "bare_static"):
        against = rows[name]["baseline"]
        assert against["row"] == name + "@baseline"
        for ratio in (against["frame_ratio"], against["exec_to_first_frame_ratio"]):
            assert ratio["rounds"] == 4
            assert ratio["ci95"][0] <= ratio["value"] <= ratio["ci95"][1]
    # The baseline's row is set against the baseline's bare engine, not NEW's.
    assert rows["v1_static@baseline"]["bare_engine"]["row"] == "bare_static@baseline"
    table = open(os.path.join(folder, "results.md"), encoding="utf-8").read()
    assert f"commit {head}" in table and "Frame / baseline" in table
    assert os.path.exists(os.path.join(folder, "logs", "v1_static@baseline-round4.log"))


@pytest.mark.skipif(SANITIZED, reason="valgrind cannot run the AddressSanitizer build's programs")
def test_head_against_this_build_counted_with_few_frames(tmp_path):
    out = tmp_path / "out"
    finished = run("bench.sh", "--instructions", "--baseline", "HEAD", "--rows", "bare_static", "--frames", "1,2",
                   "--out", out, CORES=two_cpus())
    assert finished.returncode == 0, finished.stdout + finished.stderr
    folder = only_folder(out)
    schema_check.assert_matches(os.path.join(folder, "results.json"), "counts")
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    assert "glibc.malloc.mmap_threshold=" in results["settings"]["glibc_tunables"]
    rows = rows_of(results)
    assert set(rows) == {"bare_static", "bare_static@baseline"}
    (repeat,) = results["repeats"]
    assert repeat["row"] == "bare_static"
    against = rows["bare_static"]["baseline"]
    for scope in ("per_frame", "startup"):
        figures = against[scope]
        assert figures["ratio"] == pytest.approx(figures["new"] / figures["baseline"])
        assert figures["verdict"] in ("within repeat", "changed")
        assert set(figures["split"]) == {"object", "nearest_caller"}
    table = open(os.path.join(folder, "results.md"), encoding="utf-8").read()
    assert "## Against the baseline" in table and "## Repeat between processes" in table


@pytest.mark.parametrize("arguments, message", [
    (("--gate", "1.05", "--gate-against", "v1_static"), "--gate-against and --baseline"),
    (("--gate", "0"), "--gate: the factor must be a number above 0, not '0'"),
    (("--gate", "fast"), "--gate: the factor must be a number above 0, not 'fast'"),
])
def test_a_gate_it_cannot_use_with_a_baseline_exits_2_before_any_row_runs(tmp_path, arguments, message):
    out = tmp_path / "out"
    refused = run("bench.sh", "--baseline", "HEAD", *arguments, "--out", out)
    assert refused.returncode == 2, refused.stdout + refused.stderr
    assert message in refused.stderr
    assert not out.exists()
