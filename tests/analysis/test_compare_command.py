"""kestrin-analysis compare and states as the scripts run them, on made-up records of known
answer: the files they write, the verdicts, the refusals of damaged input and a full disk."""

import json
import os
import subprocess

import numpy as np
import pytest

from conftest import SOURCE_DIR

ANALYSIS = os.path.join(SOURCE_DIR, "analysis", "kestrin-analysis")


def record(variant, round_number, frames, row=None, roll=None, state=None):
    made = {"variant": variant, "tuning": None, "label": variant, "round": round_number,
            "frames": {"measured": len(frames)}, "frame_trace_ms": [float(f) for f in frames],
            "frame_ms": {"median": float(np.median(frames))},
            "startup_ms": {"exec_to_first_frame": 200.0 + round_number},
            "load_average": {"start": 0.5, "end": 0.6}, "cpus": 2, "pinned_to": "0-1",
            "gl_renderer": "llvmpipe", "render_system": "GL", "engine": {"version": "1.12.10"},
            "process_cpu_ms_per_frame": 9.0, "roll_baseline": {"kind": "none"}}
    if row:
        made["row"] = row
    if roll:
        made["roll_baseline"] = {"kind": "matched plain roll", "roll_trace_ms": roll[0], "plain_trace_ms": roll[1]}
    if state:
        made["state"] = {"filtering": state[0], "polygon_mode": state[1]}
    return made


def run(*arguments):
    return subprocess.run([ANALYSIS, *arguments], capture_output=True, text=True, check=False, timeout=120)


@pytest.fixture
def compare_run(tmp_path):
    """Five rounds: v1_dynamic 1.5 times v1_static; v1_static@2 the same row again; v1_dynamic's
    roll 1.5 times its plain loop, the first loop of a frame 8 ms, the second 3 ms."""
    generator = np.random.default_rng(3)
    lines = []
    for r in range(1, 6):
        process = np.exp(generator.normal(0, 0.05))
        noise = lambda: np.exp(generator.normal(0, 0.02, 30))  # noqa: E731
        first = np.arange(30) % 2 == 1
        lines += [record("v1_static", r, 10 * process * noise()),
                  record("v1_static", r, 10 * process * noise(), row="v1_static@2"),
                  record("v1_dynamic", r, 15 * process * noise(),
                         roll=[list(1.5 * np.where(first, 8.0, 3.0) * noise()),
                               list(np.where(first, 3.0, 8.0) * noise())])]
    records = tmp_path / "records.jsonl"
    records.write_text("".join(json.dumps(line) + "\n" for line in lines))
    facts = tmp_path / "facts.json"
    failures = tmp_path / "failures.txt"
    failures.write_text("v2_static failed in round 1; its output is in logs/v2_static-round1.log\n")
    made = run("facts", "--source-dir", SOURCE_DIR, "--setting", "rounds=5", "--setting", "frames=30",
               "--setting", "warmup=1", "--list-setting", "rows=v1_dynamic,v1_static,v1_static@2,v2_static",
               "--failures", str(failures), "--out", str(facts))
    assert made.returncode == 0, made.stderr
    out = tmp_path / "out"
    out.mkdir()
    return records, facts, out


def test_compare_writes_its_files_with_verdicts_of_known_answer(compare_run):
    records, facts, out = compare_run
    result = run("compare", str(records), "--facts", str(facts), "--out", str(out))
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(out)) == ["chart.png", "chart.tsv", "results.json", "results.md"]
    results = json.loads((out / "results.json").read_text())
    rows = {row["row"]: row for row in results["rows"]}
    assert list(rows) == ["v1_dynamic", "v1_static", "v1_static@2"]
    assert rows["v1_dynamic"]["ratio_to_v1_static"]["value"] == pytest.approx(1.5, rel=0.02)
    assert rows["v1_dynamic"]["ratio_to_v1_static"]["distinguishable"] is True
    assert rows["v1_static@2"]["ratio_to_v1_static"]["distinguishable"] is False
    assert rows["v1_static@2"]["ratio_to_same_row"] == rows["v1_static@2"]["ratio_to_v1_static"]
    assert "ratio_to_same_row" not in rows["v1_static"]
    assert rows["v1_dynamic"]["roll_vs_plain"]["value"] == pytest.approx(1.5, rel=0.02)
    assert rows["v1_dynamic"]["roll_vs_plain"]["distinguishable"] is True
    assert rows["v1_static"]["frame_ms"]["p99"] is None
    assert results["failures"] == ["v2_static failed in round 1; its output is in logs/v2_static-round1.log"]
    table = (out / "results.md").read_text()
    assert result.stdout == table
    assert "- v2_static failed in round 1" in table
    assert "| Frame / same row " in table
    assert "p99 and 1% low \"-\": p99 and 1 % low need at least 200 frames in a run, this run has 30" in table
    assert (out / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_compare_anew_from_an_earlier_results_json_gives_the_same_figures(compare_run, tmp_path):
    records, facts, out = compare_run
    assert run("compare", str(records), "--facts", str(facts), "--out", str(out)).returncode == 0
    again = tmp_path / "again"
    again.mkdir()
    result = run("compare", "--results", str(out / "results.json"), "--out", str(again))
    assert result.returncode == 0, result.stderr
    first, second = (json.loads((folder / "results.json").read_text()) for folder in (out, again))
    assert first["rows"] == second["rows"]


def damage(path, change):
    data = json.loads(path.read_text())
    change(data)
    path.write_text(json.dumps(data))


@pytest.mark.parametrize("name, change, field", [
    ("no rows", lambda d: d.pop("rows"), "rows"),
    ("rounds as text", lambda d: d["settings"].update(rounds="five"), "settings.rounds"),
    ("a record without frames", lambda d: d["records"][2].pop("frame_trace_ms"), "frame_trace_ms"),
    ("a record without its round", lambda d: d["records"][0].pop("round"), "round"),
    ("a sweep's results", lambda d: d.update(kind="sweep"), "kind"),
    ("a newer compare", lambda d: d.update(schema_version=2), "schema_version"),
    ("a record of a newer raw-gl", lambda d: d["records"][1].update(kind="raw_gl_record", schema_version=3),
     "schema_version"),
])
def test_a_damaged_results_json_exits_2_naming_file_and_field(compare_run, tmp_path, name, change, field):
    records, facts, out = compare_run
    assert run("compare", str(records), "--facts", str(facts), "--out", str(out)).returncode == 0
    damage(out / "results.json", change)
    again = tmp_path / "again"
    again.mkdir()
    result = run("compare", "--results", str(out / "results.json"), "--out", str(again))
    assert result.returncode == 2
    assert str(out / "results.json") in result.stderr and f"field '{field}'" in result.stderr
    assert os.listdir(again) == []


@pytest.mark.parametrize("content, message", [
    ("", "is empty: it holds no record"),
    ('{"variant": "v1_static"\n', "line 1: is not JSON"),
    ('{"format": "something else"}\n', "line 1: field 'variant': missing"),
    ("[]\n", "line 1: must hold a JSON object, not a list"),
])
def test_a_damaged_or_foreign_records_file_exits_2_naming_it(compare_run, content, message):
    records, facts, out = compare_run
    records.write_text(content)
    result = run("compare", str(records), "--facts", str(facts), "--out", str(out))
    assert result.returncode == 2
    assert f"{records} {message}" in result.stderr or f"{records}: {message}" in result.stderr, result.stderr
    assert os.listdir(out) == []


def test_a_full_disk_exits_1_naming_the_folder_and_leaves_no_file_cut_short(compare_run, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs as the full disk needs root")
    records, facts, _ = compare_run
    disk = tmp_path / "disk"
    disk.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48k", "tmpfs", str(disk)], check=False).returncode:
        pytest.skip("this machine does not let the test mount a tmpfs")
    try:
        result = run("compare", str(records), "--facts", str(facts), "--out", str(disk))
        assert result.returncode == 1
        assert f"into the output folder '{disk}'" in result.stderr
        for name in os.listdir(disk):
            assert ".part" not in name
            if name.endswith(".json"):
                json.loads((disk / name).read_text())
    finally:
        subprocess.run(["umount", str(disk)], check=False)


def state_records(tmp_path):
    """Three rounds of two states: the worst frame 41, 42, 43 ms in one, 20 ms in 30 frames in the other."""
    lines = [record("v1_dynamic", r, [10.0] * 299 + [40.0 + r], state=("bilinear", "solid")) for r in (1, 2, 3)]
    lines += [record("v1_dynamic", r, [10.0] * 29 + [20.0], state=("anisotropic", "points")) for r in (1, 2, 3)]
    records = tmp_path / "records.jsonl"
    records.write_text("".join(json.dumps(line) + "\n" for line in lines))
    return records


def test_states_tabulates_the_worst_frame_per_state_over_the_rounds(tmp_path):
    records = state_records(tmp_path)
    facts = tmp_path / "facts.json"
    assert run("facts", "--source-dir", SOURCE_DIR, "--setting", "rounds=3", "--setting", "frames=300",
               "--setting", "warmup=5", "--out", str(facts)).returncode == 0
    result = run("states", str(records), "--facts", str(facts), "--out", str(tmp_path))
    assert result.returncode == 0, result.stderr
    table = (tmp_path / "states.md").read_text()
    assert "| v1_dynamic | bilinear      | solid            | 42.0 [41.0 - 43.0] | 10.0     | 10.0" in table
    assert "| v1_dynamic | anisotropic   | points           | 20.0 [20.0 - 20.0] | -        | 10.0" in table
    assert "p99 \"-\": p99 and 1 % low need at least 200 frames in a run, this run has 30" in table
    rows = json.loads((tmp_path / "results.json").read_text())["rows"]
    assert [(row["filtering"], row["worst_frame_ms"], row["p99_ms"]) for row in rows] == [
        ("bilinear", {"median": 42.0, "min": 41.0, "max": 43.0}, 10.0),
        ("anisotropic", {"median": 20.0, "min": 20.0, "max": 20.0}, None)]


def test_an_outlier_round_is_named_under_the_table_and_left_out_of_the_row(tmp_path):
    # Eight rounds of v1_static at 10 ms; in round 5 its process ran twice as slow.
    generator = np.random.default_rng(8)
    lines = [record("v1_static", r, (20.0 if r == 5 else 10.0) * np.exp(generator.normal(0, 0.02, 30)))
             for r in range(1, 9)]
    records = tmp_path / "records.jsonl"
    records.write_text("".join(json.dumps(line) + "\n" for line in lines))
    facts = tmp_path / "facts.json"
    assert run("facts", "--source-dir", SOURCE_DIR, "--setting", "rounds=8", "--setting", "frames=30",
               "--setting", "warmup=1", "--list-setting", "rows=v1_static", "--out", str(facts)).returncode == 0
    out = tmp_path / "out"
    out.mkdir()
    made = run("compare", str(records), "--facts", str(facts), "--out", str(out))
    assert made.returncode == 0, made.stderr
    frame = json.loads((out / "results.json").read_text())["rows"][0]["frame_ms"]
    assert [o["round"] for o in frame["outlier_rounds"]] == [5]
    assert frame["median_ci95"][1] < 11.0
    assert "Outlier rounds, left out of the row's median frame and its interval" in made.stdout
    assert "v1_static: round 5 (2.0" in made.stdout
