"""kestrin-analysis diff on made-up result folders whose answer is known: a row 10 % slower with
tight frames, the same folder twice, counts and sweeps, and every kind of bad input, each run as a
user runs it (the executable, its exit code, what it wrote)."""

import json
import math
import os
import subprocess

import numpy as np
import pytest

ANALYSIS = os.path.join(os.path.dirname(__file__), "..", "..", "analysis", "kestrin-analysis")
MACHINE = {"online_cpus": 15, "cpus": 2, "pinned_to": "0-1", "cpu_model": "AMD EPYC", "kernel": "Linux 6.1",
           "gl_renderer": "llvmpipe (LLVM 15.0.6, 256 bits)", "engine_version": "1.12.10",
           "llvmpipe_threads": "2", "date": "2026-12-20T12:00:00Z", "git_commit": "abc1234"}


# Far above what a diff of these small folders takes on a loaded 2-CPU machine.
DIFF_LIMIT_S = 120


def diff(*arguments):
    try:
        return subprocess.run(["/usr/bin/python3", ANALYSIS, "diff", *map(str, arguments)],
                              capture_output=True, text=True, check=False, timeout=DIFF_LIMIT_S)
    except subprocess.TimeoutExpired:
        pytest.fail(f"kestrin-analysis diff {' '.join(map(str, arguments))} did not end within {DIFF_LIMIT_S} s")


def write_results(folder, results):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "results.json"), "w", encoding="utf-8") as file:
        json.dump(results, file)
    return folder


def compare_folder(folder, levels, seed, rounds=5, frames=30, spread=0.01, machine=None, load=1.0):
    """A compare's folder: every row at its level (ms), rounds with a per-process spread, frames 2 %."""
    generator = np.random.default_rng(seed)
    records = []
    for round_number in range(1, rounds + 1):
        for row, level in levels.items():
            process = level * np.exp(generator.normal(0, spread))
            trace = (process * np.exp(generator.normal(0, 0.02, frames))).tolist()
            records.append({"variant": row, "tuning": None, "label": row, "frame_trace_ms": trace,
                            "frames": {"warmup": 5, "measured": frames}, "round": round_number,
                            "startup_ms": {"exec_to_first_frame": float(200.0 * np.exp(generator.normal(0, spread)))},
                            "peak_rss_kb": 180000 + int(generator.integers(0, 100)),
                            "load_average": {"start": load, "end": load}})
    rows = [{"row": row, "variant": row, "label": row} for row in levels]
    return write_results(folder, {"machine": {**MACHINE, **(machine or {})},
                                  "settings": {"rounds": rounds, "frames": frames, "warmup": 5},
                                  "rows": rows, "failures": [], "records": records})


def counts_folder(folder, per_frame, functions=None, repeat_difference=2e6):
    """An instruction count's folder: rows -> instructions per frame, start-up 10 times that."""
    os.makedirs(os.path.join(folder, "rows"), exist_ok=True)
    rows = []
    for row, count in per_frame.items():
        rows.append({"row": row, "status": "counted", "bare_row": None, "frames": {"short": 4, "long": 12},
                     "per_frame": {"instructions": count, "categories": {"engine": count / 2, "gl": count / 2}},
                     "startup": {"instructions": 10 * count, "categories": {"engine": 5 * count, "gl": 5 * count}}})
        with open(os.path.join(folder, "rows", row + ".tsv"), "w", encoding="utf-8") as file:
            for name, value in (functions or {}).items():
                obj, function = name.split(": ")
                file.write(f"per_frame\tengine\t{obj}\t{function}\t{value}\n")
    first = next(iter(per_frame))
    return write_results(folder, {
        "machine": {**MACHINE, "nproc": 15, "valgrind": "valgrind-3.19.0"},
        "settings": {"lp_num_threads": 2, "short_frames": 2, "long_frames": 10},
        "rows": rows, "repeat": {"row": first, "first": 2e9, "second": 2e9 + repeat_difference}})


def sweep_folder(folder, floor, cost, seed, recorded_point, rounds=3):
    """A timed sweep's folder: one technique, frame = floor + cost * cubes, 3 % spread; each record
    with the point it measures, or (as sweeps wrote before) its mode only."""
    generator = np.random.default_rng(seed)
    records = []
    for round_number in range(1, rounds + 1):
        for side in (50, 100, 175, 250, 350, 500):
            level = (floor + cost * side * side) * np.exp(generator.normal(0, 0.03))
            where = ({"point": {"name": f"whole-dynamic-HWInstancingBasic-{side}", "view": "whole", "mode": "dynamic",
                                "engine": "bench", "technique": "HWInstancingBasic", "side": side}}
                     if recorded_point else {"mode": "dynamic"})
            records.append({**where, "round": round_number, "variant": "v1_dynamic", "label": "v1_dynamic",
                            "field": {"side": side, "cubes": side * side, "technique": "HWInstancingBasic"},
                            "frame_trace_ms": (level * np.exp(generator.normal(0, 0.02, 10))).tolist(),
                            "frames": {"measured": 10}, "startup_ms": {"exec_to_first_frame": 300.0},
                            "peak_rss_kb": 100000 + side})
    return write_results(folder, {"machine": {**MACHINE, "nproc": 15}, "settings": {"rounds": rounds, "frames": 10},
                                  "points": [], "curves": [], "failures": [], "records": records})


def rewrite(folder, change):
    """results.json of the folder, changed as an object (change returns nothing) or as text
    (change returns the new text)."""
    path = folder / "results.json"
    results = json.loads(path.read_text())
    text = change(results)
    path.write_text(json.dumps(results) if text is None else text)


def every_frame(value):
    def change(results):
        for record in results["records"]:
            record["frame_trace_ms"] = [value] * len(record["frame_trace_ms"])
    return change


def stated(folder, kind, version):
    """The folder's results.json stating that kind (None: no kind) and schema_version."""
    with open(os.path.join(folder, "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    results.update({"kind": kind, "schema_version": version})
    if kind is None:
        del results["kind"]
    return write_results(folder, results)


def written(parent):
    """The one output folder made under parent, its results.json read."""
    made = os.listdir(parent)
    assert len(made) == 1, made
    with open(os.path.join(parent, made[0], "results.json"), encoding="utf-8") as file:
        results = json.load(file)
    assert {"results.md", "chart.png"} <= set(os.listdir(os.path.join(parent, made[0])))
    return results


def rows_of(results):
    return {row["row"]: row for row in results["rows"]}


@pytest.fixture
def slower(tmp_path):
    """Two compares apart: v1_dynamic 10 % slower in NEW, bare_dynamic the same."""
    old = compare_folder(tmp_path / "old", {"v1_dynamic": 30.0, "bare_dynamic": 28.0}, seed=1)
    new = compare_folder(tmp_path / "new", {"v1_dynamic": 33.0, "bare_dynamic": 28.0}, seed=2)
    return old, new


@pytest.mark.parametrize("factor, code, tripped", [(None, 0, []), ("1.05", 1, ["v1_dynamic"]), ("1.15", 0, [])])
def test_a_row_ten_percent_slower_is_told_apart_and_trips_a_gate_below_it(slower, tmp_path, factor, code, tripped):
    out = tmp_path / "out"
    run = diff(*slower, "--out", out, *(["--gate", factor] if factor else []))
    assert run.returncode == code, run.stderr
    results = written(out)
    frame = rows_of(results)["v1_dynamic"]["figures"]["frame_median"]
    assert frame["ci95"][0] < 1.1 < frame["ci95"][1]
    # A wall time of two runs made apart carries the machine's drift: no verdict of its own.
    assert frame["distinguishable"] is None and "drift" in frame["verdict"]
    change = rows_of(results)["v1_dynamic"]["bare_change"]
    assert change["row"] == "bare_dynamic" and change["ci95"][0] < 1.1 < change["ci95"][1]
    assert change["distinguishable"] is True
    # The bare row has no bare row of its own: its reference is the other row both runs share.
    assert rows_of(results)["bare_dynamic"]["bare_change"]["row"] == "the other rows both runs share"
    assert "--baseline" in run.stdout
    if factor:
        assert results["gate"]["tripped"] == tripped
        assert ("TRIPPED" in run.stdout) == bool(tripped)


def test_the_same_folder_twice_gives_every_ratio_1_and_not_distinguishable(slower, tmp_path):
    run = diff(slower[0], slower[0], "--gate", "1.0", "--out", tmp_path / "out")
    assert run.returncode == 0, run.stderr
    results = written(tmp_path / "out")
    ratios = [figure for row in results["rows"] for figure in [*row["figures"].values(), row.get("bare_change")]
              if figure]
    assert len(ratios) == 2 * 3 + 2
    assert all(r["value"] == 1.0 and r["distinguishable"] in (False, None) for r in ratios)
    assert results["gate"]["exit_code"] == 0 and not results["gate"]["not_judged"]
    assert results["warning"] is None


def test_the_header_names_what_differs_between_the_machines_and_warns(tmp_path):
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0}, seed=1)
    new = compare_folder(tmp_path / "new", {"v1_static": 9.0}, seed=2,
                         machine={"llvmpipe_threads": "15", "cpus": 15, "git_commit": "def5678"}, load=20.0)
    run = diff(old, new, "--out", tmp_path / "out")
    results = written(tmp_path / "out")
    differing = {fact["fact"] for fact in results["machine"] if fact["differs"]}
    assert differing == {"llvmpipe threads", "CPUs the runs could use", "commit", "highest load average"}
    assert "llvmpipe threads" in results["warning"] and "commit" not in results["warning"]
    assert "busy during NEW" in results["warning"]
    assert "Warning: the two runs differ in" in run.stdout


def test_rows_in_one_folder_only_are_listed(tmp_path):
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0, "bare_static": 8.0}, seed=1)
    new = compare_folder(tmp_path / "new", {"v1_static": 9.0, "v2_static": 6.0}, seed=2)
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 0, run.stderr
    results = written(tmp_path / "out")
    assert [row["row"] for row in results["rows"]] == ["v1_static"]
    assert (results["only_in_old"], results["only_in_new"]) == (["bare_static"], ["v2_static"])
    assert "Only in OLD (not compared): bare_static" in run.stdout


def test_instruction_counts_by_the_count_with_the_functions_that_changed_most(tmp_path):
    old = counts_folder(tmp_path / "old", {"v1_dynamic": 180e6, "bare_dynamic": 150e6},
                        {"engine: Ogre::Node::update": 50e6, "gl: draw": 30e6, "engine: same": 1e6})
    new = counts_folder(tmp_path / "new", {"v1_dynamic": 198e6, "bare_dynamic": 150.3e6},
                        {"engine: Ogre::Node::update": 65e6, "gl: draw": 29e6, "engine: same": 1e6})
    for factor, code in (("1.05", 1), ("1.15", 0)):
        out = tmp_path / f"out-{factor}"
        run = diff(old, new, "--gate", factor, "--out", out)
        assert run.returncode == code, run.stderr
    rows = rows_of(written(tmp_path / "out-1.05"))
    assert rows["v1_dynamic"]["scopes"]["per_frame"]["ratio"] == pytest.approx(1.1)
    assert rows["v1_dynamic"]["tripped"] == ["per_frame", "startup"]
    assert rows["v1_dynamic"]["scopes"]["per_frame"]["changed"] is True
    # 0.2 % is less than a count moves by itself when a repeat differs by 2 M and a figure spans 8 frames.
    assert rows["bare_dynamic"]["scopes"]["per_frame"]["changed"] is False
    functions = rows["v1_dynamic"]["functions"]["per_frame"]
    assert [(f["function"], f["change"]) for f in functions] == [("engine: Ogre::Node::update", 15e6),
                                                                 ("gl: draw", -1e6)]


@pytest.mark.parametrize("recorded_point, largest", [(True, "whole-dynamic-HWInstancingBasic-500"),
                                                     (False, "dynamic-HWInstancingBasic-500")])
def test_a_sweep_by_point_with_the_change_of_floor_and_cost_per_cube(tmp_path, recorded_point, largest):
    old = sweep_folder(tmp_path / "old", floor=3.0, cost=0.9e-3, seed=1, recorded_point=recorded_point)
    new = sweep_folder(tmp_path / "new", floor=3.0, cost=1.0e-3, seed=2, recorded_point=recorded_point)
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 0, run.stderr
    results = written(tmp_path / "out")
    assert len(results["rows"]) == 6
    largest = rows_of(results)[largest]["figures"]["frame_median"]
    assert largest["ci95"][0] < 1.1 < largest["ci95"][1]
    (curve,) = results["curves"]
    assert curve["cost"]["ci95"][0] < 100 < curve["cost"]["ci95"][1]
    assert curve["floor"]["ci95"][0] < 0 < curve["floor"]["ci95"][1]


@pytest.mark.parametrize("case, damage, names", [
    ("no results.json", lambda folder: os.remove(folder / "results.json"), "holds no results.json"),
    ("not JSON", lambda folder: (folder / "results.json").write_text("{\"machine\": "), "is not JSON"),
    ("empty", lambda folder: (folder / "results.json").write_text(""), "is empty"),
    ("a record without its trace",
     lambda folder: (folder / "results.json").write_text(
         (folder / "results.json").read_text().replace("frame_trace_ms", "trace", 1)),
     "field 'records[0].frame_trace_ms': missing"),
    ("foreign", lambda folder: (folder / "results.json").write_text("{\"answer\": 42}"), "is no result of"),
    ("of a kind no reader knows", lambda folder: stated(folder, "states", 1), "field 'kind': is 'states'"),
    ("of a newer schema", lambda folder: stated(folder, "compare", 2), "field 'schema_version': is 2, newer"),
    ("a version as text", lambda folder: stated(folder, "compare", "1"), "field 'schema_version': must be"),
    ("a version without a kind", lambda folder: stated(folder, None, 1), "field 'kind': missing"),
    ("a FIFO", lambda folder: (os.remove(folder / "results.json"), os.mkfifo(folder / "results.json")),
     "results.json: is a FIFO"),
    ("a folder", lambda folder: (os.remove(folder / "results.json"), os.mkdir(folder / "results.json")),
     "results.json: is a folder"),
    ("100,000 nested lists", lambda folder: (folder / "results.json").write_text("[" * 100000),
     "nests its lists and objects too deeply"),
    ("a 5,000-digit round",
     lambda folder: rewrite(folder, lambda r: json.dumps(r).replace('"round": 1', '"round": ' + "7" * 5000, 1)),
     "field 'records[0].round': must be a whole number from 0 to 1e+15, not a number of 5000 characters"),
    ("a 400-digit frame time",
     lambda folder: rewrite(folder, lambda r: r["records"][0]["frame_trace_ms"].__setitem__(2, int("9" * 400))),
     "field 'records[0].frame_trace_ms': must be a non-empty list of numbers above 0, times from 0.001 to "
     "1e+07 ms: item 2 is a number of 400 characters"),
    ("a NaN start-up",
     lambda folder: rewrite(folder, lambda r: r["records"][1]["startup_ms"].update(exec_to_first_frame=math.nan)),
     "field 'records[1].startup_ms.exec_to_first_frame': must be a number above 0 (1e-06 to 1e+15), "
     "not NaN, which is no finite number"),
    ("an infinite peak RSS",
     lambda folder: rewrite(folder, lambda r: r["records"][0].update(peak_rss_kb=math.inf)),
     "field 'records[0].peak_rss_kb': must be a number above 0 (1e-06 to 1e+15), not Infinity, which is no finite number"),
])
def test_a_folder_without_a_usable_results_json_exits_2_naming_it_and_writes_nothing(tmp_path, case, damage, names):
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0}, seed=1)
    new = compare_folder(tmp_path / "new", {"v1_static": 9.0}, seed=2)
    damage(new)
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 2, case
    assert str(new) in run.stderr and names in run.stderr, run.stderr
    assert not os.path.exists(tmp_path / "out")


@pytest.mark.parametrize("old_frame, new_frame, names", [
    (5e-324, 1e308, "item 0 is 4.94066e-324"),
    (9.0, 1e308, "item 0 is 1e+308, too large"),
    (9.0, 1e-4, "item 0 is 0.0001"),
    (9.0, 2e7, "item 0 is 2e+07"),
])
def test_frame_times_beyond_any_real_frame_exit_2_naming_the_file_and_field(tmp_path, old_frame, new_frame, names):
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0}, seed=1)
    new = compare_folder(tmp_path / "new", {"v1_static": 9.0}, seed=2)
    rewrite(old, every_frame(old_frame))
    rewrite(new, every_frame(new_frame))
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 2, run.stderr
    at_fault = old if old_frame != 9.0 else new
    assert f"{at_fault}/results.json: field 'records[0].frame_trace_ms'" in run.stderr, run.stderr
    assert names in run.stderr, run.stderr
    assert not os.path.exists(tmp_path / "out")


@pytest.mark.parametrize("case, make_new, names", [
    ("of another kind", lambda path: counts_folder(path, {"v1_static": 90e6}), "only folders of one kind"),
    ("sharing no row", lambda path: compare_folder(path, {"v2_static": 6.0}, seed=3), "shares no row or point"),
])
def test_folders_that_cannot_be_compared_exit_2_naming_them_and_write_nothing(tmp_path, case, make_new, names):
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0}, seed=1)
    new = make_new(tmp_path / "new")
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 2, case
    assert str(new) in run.stderr and str(old) in run.stderr and names in run.stderr, run.stderr
    assert not os.path.exists(tmp_path / "out")


@pytest.mark.parametrize("factor", ["0", "-1.05", "fast", "nan", "inf", ""])
def test_a_gate_factor_that_is_no_number_above_0_exits_2_naming_the_option(slower, tmp_path, factor):
    run = diff(*slower, "--gate", factor, "--out", tmp_path / "out")
    assert run.returncode == 2
    assert "--gate" in run.stderr
    assert not os.path.exists(tmp_path / "out")


def test_an_output_parent_where_no_folder_can_be_made_exits_2_naming_the_option(slower, tmp_path):
    (tmp_path / "file").write_text("")
    run = diff(*slower, "--out", tmp_path / "file" / "out")
    assert run.returncode == 2
    assert "--out" in run.stderr


def test_a_counted_sweep_by_point_with_the_change_of_floor_and_cost_per_cube(tmp_path):
    # Per frame: 2 M instructions plus 1000 a cube before, 1100 after: NEW / OLD 1.056, 1.083, 1.097.
    sides = (50, 100, 250)
    old = counts_folder(tmp_path / "old", {f"whole-dynamic-entities-{s}": 2e6 + 1000 * s * s for s in sides})
    new = counts_folder(tmp_path / "new", {f"whole-dynamic-entities-{s}": 2e6 + 1100 * s * s for s in sides})
    run = diff(old, new, "--gate", "1.06", "--out", tmp_path / "out")
    assert run.returncode == 1, run.stderr
    results = written(tmp_path / "out")
    assert results["compared"] == "counted_sweep"
    assert results["gate"]["tripped"] == ["whole-dynamic-entities-100", "whole-dynamic-entities-250"]
    (curve,) = results["curves"]
    assert curve["floor"]["change"] == pytest.approx(0, abs=1e-6)
    assert curve["cost"]["change"] == pytest.approx(100)


def test_a_counted_row_without_its_functions_file_is_compared_without_them(tmp_path):
    old = counts_folder(tmp_path / "old", {"v1_static": 90e6}, {"gl: draw": 30e6})
    new = counts_folder(tmp_path / "new", {"v1_static": 90e6}, {"gl: draw": 30e6})
    os.remove(os.path.join(new, "rows", "v1_static.tsv"))
    run = diff(old, new, "--out", tmp_path / "out")
    assert run.returncode == 0, run.stderr
    assert rows_of(written(tmp_path / "out"))["v1_static"]["functions"]["per_frame"] is None
    assert "no rows/<row>.tsv in one of the folders" in run.stdout


def failing_gate_cases():
    """(case, make OLD and NEW in a folder, what the gate names) for folders whose rows cannot be judged."""
    def two_rounds_ten_times_slower(path):
        old = compare_folder(path / "old", {"v1_static": 9.0, "bare_static": 8.0}, seed=1)
        new = compare_folder(path / "new", {"v1_static": 90.0, "bare_static": 80.0}, seed=2, rounds=2)
        return old, new

    def a_row_missing_from_new(path):
        old = compare_folder(path / "old", {"v1_static": 9.0, "bare_static": 8.0, "v2_static": 6.0}, seed=1)
        new = compare_folder(path / "new", {"v1_static": 9.0, "bare_static": 8.0}, seed=2)
        return old, new

    def a_failed_run(path):
        old = compare_folder(path / "old", {"v1_static": 9.0, "bare_static": 8.0}, seed=1)
        new = compare_folder(path / "new", {"v1_static": 9.0, "bare_static": 8.0}, seed=2)
        results = json.loads((new / "results.json").read_text())
        results["failures"] = ["v1_static failed in round 6; its output is in logs/v1_static-round6.log"]
        (new / "results.json").write_text(json.dumps(results))
        return old, new

    def quick_sweeps(path):
        return (sweep_folder(path / "old", 3.0, 1e-3, seed=1, recorded_point=True, rounds=1),
                sweep_folder(path / "new", 3.0, 1e-3, seed=2, recorded_point=True, rounds=1))

    def one_row_alone(path):
        return (compare_folder(path / "old", {"v1_static": 9.0}, seed=1),
                compare_folder(path / "new", {"v1_static": 9.0}, seed=2))

    return [("two rounds, every frame 10x slower", two_rounds_ten_times_slower, "v1_static: NOT JUDGED: too few rounds"),
            ("a row missing from NEW", a_row_missing_from_new, "v2_static: NOT JUDGED: only one side has it (NEW"),
            ("a failed run", a_failed_run, "v1_static: NOT JUDGED: a failed run: NEW: v1_static failed in round 6"),
            ("two --quick sweeps", quick_sweeps, "NOT JUDGED: no interval (one round)"),
            ("one row alone", one_row_alone, "v1_static: NOT JUDGED: no reference row in both runs")]


@pytest.mark.parametrize("case, make, named", failing_gate_cases())
def test_the_gate_fails_closed_on_rows_it_cannot_judge(tmp_path, case, make, named):
    old, new = make(tmp_path)
    run = diff(old, new, "--gate", "1.05", "--out", tmp_path / "out")
    assert run.returncode == 3, (case, run.stdout, run.stderr)
    assert named in run.stdout, (case, run.stdout)
    assert "(exit 3)" in run.stdout
    assert written(tmp_path / "out")["gate"]["exit_code"] == 3


def test_a_whole_run_slower_does_not_trip_the_gate_but_a_row_slower_against_its_reference_does(tmp_path):
    # NEW's machine 30 % slower as a whole; v1_static also 20 % slower against its bare row.
    old = compare_folder(tmp_path / "old", {"v1_static": 9.0, "bare_static": 8.0, "v2_static": 6.0}, seed=1, rounds=8)
    new = compare_folder(tmp_path / "new", {"v1_static": 1.3 * 1.2 * 9.0, "bare_static": 1.3 * 8.0,
                                            "v2_static": 1.3 * 6.0}, seed=2, rounds=8)
    run = diff(old, new, "--gate", "1.05", "--out", tmp_path / "out")
    assert run.returncode == 1, run.stdout
    results = written(tmp_path / "out")
    assert results["gate"]["tripped"] == ["v1_static"]
    assert rows_of(results)["v1_static"]["bare_change"]["value"] == pytest.approx(1.2, rel=0.02)
    assert "v1_static: SLOWER" in run.stdout


def test_a_sweeps_floor_and_cost_before_and_after_are_the_folders_own(tmp_path):
    # A curved sweep (a power law) with noisy rounds: a fit weighed otherwise than the sweep's own
    # puts the floor and the cost per cube elsewhere than the folder's table.
    from kestrin_analysis import sweep
    from test_sweep import record
    generator = np.random.default_rng(21)
    records = [record(r, 0.02 * (side * side) ** 0.7 * np.exp(generator.normal(0, 0.1) + generator.normal(0, 0.02, 10)),
                      side=side) for r in range(1, 5) for side in (50, 100, 175, 250, 350, 500)]
    results = sweep.analyse(records, {"machine": MACHINE, "settings": {"rounds": 4}, "failures": []}, [])
    folder = write_results(tmp_path / "sweep", results)
    run = diff(folder, folder, "--out", tmp_path / "out")
    assert run.returncode == 0, run.stderr
    (curve,) = written(tmp_path / "out")["curves"]
    (own,) = results["curves"]
    assert curve["floor"]["old"] == pytest.approx(own["floor_ms"]["value"], rel=1e-9)
    assert curve["cost"]["old"] == pytest.approx(own["ns_per_cube_fit"]["value"], rel=1e-9)


@pytest.mark.parametrize("seed", [1, 2])
def test_the_repeat_band_flags_5_percent_of_unchanged_counts(seed):
    # Every count moves by itself with a 0.1 % deviation; each folder's repeated short run gives one
    # pair; a row's per-frame figure spans 8 frames of two runs.
    from kestrin_analysis import diff as before_after, result_folders
    generator = np.random.default_rng(seed)
    sd, flagged, datasets = 2e6, 0, 4000
    for _ in range(datasets):
        noise = []
        for _ in range(2):
            first, second = 2e9 + generator.normal(0, sd, 2)
            folder = result_folders.Folder("f", result_folders.COUNTS, {}, {}, repeat={"row": "a", "first": first,
                                                                                        "second": second})
            folder.items["a"] = result_folders.Counted("a", 0, 0, {}, None, "", frames_between=8)
            noise.append(before_after.repeat_noise(folder))
        old, new = [1e8 + generator.normal(0, np.sqrt(2) * sd) / 8 for _ in range(2)]
        band = before_after.repeat_band(*noise, old, new, "per_frame")
        flagged += abs(np.log(new / old)) > np.log1p(band)
    assert flagged / datasets <= 0.055


def test_the_repeat_noise_and_band_on_a_worked_answer():
    # Two counts 2 M apart: one count's deviation 2 M / sqrt(2) on one degree of freedom; a
    # per-frame figure over 8 frames of two runs sqrt(2) times that over 8: 250,000. Both folders
    # alike, a count of 100 M a frame: the band is t(0.975, 2) = 4.302653 times sqrt(2) * 0.25 %.
    from kestrin_analysis import diff as before_after, result_folders
    folder = result_folders.Folder("f", result_folders.COUNTS, {}, {}, repeat={"row": "a", "first": 2e9,
                                                                                "second": 2.002e9})
    folder.items["a"] = result_folders.Counted("a", 0, 0, {}, None, "", frames_between=8)
    noise = before_after.repeat_noise(folder)
    assert noise == pytest.approx({"per_frame": 250000.0, "startup": 2e6 / math.sqrt(2), "freedom": 1})
    band = before_after.repeat_band(noise, noise, 1e8, 1e8, "per_frame")
    assert band == pytest.approx(4.302653 * math.sqrt(2) * 0.0025, rel=1e-6)
