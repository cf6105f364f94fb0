"""The instruction counts from counted runs of known answer: the per-frame figure from a short and
a long run, the repeat between processes and its band, both splits, the ratio to the bare row,
NEW / baseline with its verdict, and a counted sweep's techniques ordered per side."""

import json

import pytest

from kestrin_analysis import counts

FACTS = {"machine": {"online_cpus": 15}, "settings": {"against": "entities", "short_frames": 2,
                                                      "long_frames": 10, "lp_num_threads": 2}}


def write_run(work, name, frames, startup, per_frame, library=0.0, seconds=9):
    """A run of FRAMES frames: START-UP instructions in the first frame, PER_FRAME in each other,
    of which LIBRARY went through malloc on the engine's behalf."""
    base = work / name
    base.mkdir()
    engine = per_frame - library
    scopes = {"startup": {"own": [["engine", "libOgreMain.so", "Ogre::Root::startRendering", startup]],
                          "by_caller": [["engine", "libOgreMain.so", "Ogre::Root::startRendering", startup]]},
              "frames": {"own": [["engine", "libOgreMain.so", "Ogre::Node::update", engine * (frames - 1)],
                                 ["c_cpp", "libc.so.6", "malloc", library * (frames - 1)]],
                         "by_caller": [["engine", "libOgreMain.so", "Ogre::Node::update", per_frame * (frames - 1)]]}}
    total = startup + per_frame * (frames - 1)
    (base / "costs.json").write_text(json.dumps({"frames": frames, "drawn": frames, "total": total, "scopes": scopes}))
    (base / "seconds").write_text(f"{seconds}\n")
    (work / f"{name}.status").write_text("0\n")


@pytest.fixture
def work(tmp_path):
    # Rows of a counted sweep, whole field in view, side 250: two techniques, entities and a floor.
    for technique, per_frame in (("TextureVTF", 1000e6), ("HWInstancingBasic", 1060e6), ("entities", 1900e6),
                                 ("raw-gl-pretransformed", 823e6)):
        name = f"whole-dynamic-{technique}-250"
        write_run(tmp_path, f"{name}-short", 4, 3000e6, per_frame, library=60e6)
        write_run(tmp_path, f"{name}-long", 12, 3000e6, per_frame, library=60e6)
    # The row counted again in processes of its own: 1 M a frame more, 3 M more at start-up.
    write_run(tmp_path, "whole-dynamic-TextureVTF-250-short-again", 4, 3003e6, 1001e6)
    write_run(tmp_path, "whole-dynamic-TextureVTF-250-long-again", 12, 3003e6, 1001e6)
    return tmp_path


def specs():
    return [counts.RowSpec(f"whole-dynamic-{t}-250|kestrin_bench_v1_dynamic|--side 250 --view whole|"
                           + ("" if t == "entities" else "whole-dynamic-entities-250"))
            for t in ("TextureVTF", "HWInstancingBasic", "entities", "raw-gl-pretransformed")]


def test_per_frame_figures_their_splits_the_repeat_and_the_ratio(work):
    results = counts.analyse(str(work), specs(), ["whole-dynamic-TextureVTF-250"], FACTS, "logs", True)
    rows = {row["row"]: row for row in results["rows"]}
    cheapest = rows["whole-dynamic-TextureVTF-250"]
    assert cheapest["per_frame"]["instructions"] == pytest.approx(1000e6)
    assert cheapest["per_frame"]["categories"] == pytest.approx({"engine": 940e6, "c_cpp": 60e6})
    assert cheapest["per_frame"]["by_caller"] == pytest.approx({"engine": 1000e6})
    assert cheapest["startup"]["instructions"] == pytest.approx(3000e6)
    assert cheapest["ratio_to_bare"]["per_frame"] == pytest.approx(1000 / 1900)
    # Counted again, the row's per-frame figure lies 1 M away, its start-up 3 M.
    [again] = results["repeats"]
    assert again["kind"] == "dynamic"
    assert again["per_frame"] == pytest.approx({"first": 1000e6, "second": 1001e6, "difference_pct": 0.1})
    assert again["startup"] == pytest.approx({"first": 3000e6, "second": 3003e6, "difference_pct": 0.1})
    assert results["repeat"]["per_frame_pm"] == pytest.approx(1e6)
    assert results["repeat"]["per_frame_pm_pct"] == pytest.approx(0.1)
    [place] = results["orders"]
    assert [o["technique"] for o in place["order"]] == ["TextureVTF", "HWInstancingBasic", "entities"]
    assert place["next_over_cheapest"] == pytest.approx(1.06)
    floor = place["cheapest_over_floors"]["raw-gl-pretransformed"]
    assert floor["ratio"] == pytest.approx(1000 / 823)
    assert floor["pm"] == pytest.approx(1000 / 823 * 2 ** 0.5 * 0.001)
    table = counts.markdown(results)
    assert "| whole-dynamic-TextureVTF-250 | 1000.0 (again: 1001.0)" in " ".join(table.split())
    assert "1000.0 / 1001.0: 0.100 %" in table
    assert "### View: whole" in table


def test_a_failed_run_names_its_log_and_a_missing_one_is_not_counted(work):
    (work / "whole-dynamic-HWInstancingBasic-250-long.status").write_text("1\n")
    (work / "whole-dynamic-HWInstancingBasic-250-long.message").write_text("exited with 3\n")
    (work / "whole-dynamic-entities-250-short.status").unlink()
    results = counts.analyse(str(work), specs(), None, FACTS, "out/logs", False)
    rows = {row["row"]: row for row in results["rows"]}
    assert rows["whole-dynamic-HWInstancingBasic-250"] == {
        "row": "whole-dynamic-HWInstancingBasic-250", "status": "failed", "message": "exited with 3",
        "log": "out/logs/whole-dynamic-HWInstancingBasic-250-long.log"}
    assert rows["whole-dynamic-entities-250"]["status"] == "not counted"
    assert "ratio_to_bare" not in rows["whole-dynamic-TextureVTF-250"]
    assert results["repeat"] is None and "orders" not in results


@pytest.mark.parametrize("text, points, kind", [
    ("v1_dynamic|kestrin_bench_v1_dynamic||bare_dynamic", False, "bare_dynamic"),
    ("v1_dynamic@baseline|kestrin_bench_v1_dynamic||bare_dynamic@baseline", False, "bare_dynamic"),
    ("bare_dynamic|kestrin_plain_field|--scene dynamic|", False, "bare_dynamic"),
    ("bare_still@baseline|kestrin_plain_field|--scene still|", False, "bare_still"),
    ("whole-static-TextureVTF-250|kestrin_bench_v1_static|--view whole|whole-static-entities-250", True, "static"),
    ("whole-dynamic-entities-250@baseline|kestrin_bench_v1_dynamic|--view whole|", True, "dynamic"),
])
def test_a_row_repeats_for_its_kind(text, points, kind):
    assert counts.kind_of(counts.RowSpec(text), points) == kind


def test_the_default_repeats_are_one_row_of_each_kind():
    rows = ["v1_dynamic|p||bare_dynamic", "v2_dynamic|p||bare_dynamic", "v1_static|p||bare_static",
            "bare_dynamic|p||", "bare_static|p||", "bare_still|p||"]
    assert counts.default_repeats([counts.RowSpec(r) for r in rows]) == ["v1_dynamic", "v1_static", "bare_still"]


@pytest.fixture
def against_baseline(tmp_path):
    """v1_dynamic and bare_dynamic counted from NEW and from the baseline. NEW's v1_dynamic spends
    2 % more a frame, all in malloc; its start-up is the baseline's. v1_dynamic counted again moved
    by 0.1 M a frame and 0.3 M at start-up."""
    for build, library in (("", 30e6), ("@baseline", 10e6)):
        for kind, frames in (("short", 4), ("long", 12)):
            write_run(tmp_path, f"v1_dynamic{build}-{kind}", frames, 3000e6, 1000e6 + library - 10e6, library=library)
            write_run(tmp_path, f"bare_dynamic{build}-{kind}", frames, 2000e6, 800e6)
    write_run(tmp_path, "v1_dynamic-short-again", 4, 3000.3e6, 1020.1e6, library=30e6)
    write_run(tmp_path, "v1_dynamic-long-again", 12, 3000.3e6, 1020.1e6, library=30e6)
    return tmp_path


def test_each_row_is_set_against_its_baseline_with_the_repeat_of_its_kind(against_baseline):
    specs = [counts.RowSpec(text) for text in (
        "v1_dynamic|kestrin_bench_v1_dynamic||bare_dynamic", "bare_dynamic|kestrin_plain_field|--scene dynamic|",
        "v1_dynamic@baseline|kestrin_bench_v1_dynamic||bare_dynamic@baseline",
        "bare_dynamic@baseline|kestrin_plain_field|--scene dynamic|")]
    results = counts.analyse(str(against_baseline), specs, ["v1_dynamic"], FACTS, "logs", False)
    rows = {row["row"]: row for row in results["rows"]}
    against = rows["v1_dynamic"]["baseline"]
    assert against["row"] == "v1_dynamic@baseline" and against["noise_from"] == ["v1_dynamic"]
    per_frame = against["per_frame"]
    assert per_frame["ratio"] == pytest.approx(1020 / 1000)
    # One repeated pair 0.1 M of 1020 M apart: the band is t(0.9875, 1) = 25.45 times that.
    assert per_frame["band"] == pytest.approx(25.4517 * 0.1 / 1020, rel=1e-4)
    assert per_frame["verdict"] == "changed"
    assert per_frame["split"]["object"]["c_cpp"]["ratio"] == pytest.approx(3.0)
    assert per_frame["split"]["object"]["engine"]["ratio"] == pytest.approx(1.0)
    assert against["startup"]["ratio"] == pytest.approx(1.0) and against["startup"]["verdict"] == "within repeat"
    [moved] = against["changed_functions"]["per_frame"]
    assert moved == pytest.approx({"function": "libc.so.6: malloc", "new": 30e6, "baseline": 10e6, "change": 20e6})
    # The bare row has no repeat of its kind's own name here but shares v1_dynamic's kind.
    assert rows["bare_dynamic"]["baseline"]["per_frame"]["verdict"] == "within repeat"
    assert rows["v1_dynamic@baseline"]["bare_row"] == "bare_dynamic@baseline"
    assert "baseline" not in rows["v1_dynamic@baseline"]
    table = counts.markdown(results)
    assert "## Against the baseline" in table
    assert "1.0200 changed (±0.25 %)" in table
    assert "+20000000 libc.so.6: malloc" in table


def test_without_a_repeat_a_change_against_the_baseline_has_no_verdict(against_baseline):
    specs = [counts.RowSpec("v1_dynamic|kestrin_bench_v1_dynamic||"),
             counts.RowSpec("v1_dynamic@baseline|kestrin_bench_v1_dynamic||")]
    results = counts.analyse(str(against_baseline), specs, [], FACTS, "logs", False)
    against = {row["row"]: row for row in results["rows"]}["v1_dynamic"]["baseline"]
    assert against["per_frame"]["band"] is None and against["per_frame"]["verdict"] == "no repeat"


def test_a_long_run_with_steady_frames_gives_the_per_frame_figure_from_them_alone(work):
    """The long run's steady frames cost 990 M each; its first frames, like the short run's, are
    heavier and differ between processes: they stay out of the per-frame figure."""
    name = "whole-dynamic-TextureVTF-250-long"
    costs = json.loads((work / name / "costs.json").read_text())
    costs["scopes"]["steady"] = {"own": [["engine", "libOgreMain.so", "Ogre::Node::update", 990e6 * 8]],
                                 "by_caller": [["engine", "libOgreMain.so", "Ogre::Node::update", 990e6 * 8]]}
    (work / name / "costs.json").write_text(json.dumps(costs))
    results = counts.analyse(str(work), specs(), [], FACTS, "logs", False)
    row = {r["row"]: r for r in results["rows"]}["whole-dynamic-TextureVTF-250"]
    assert row["per_frame"]["instructions"] == pytest.approx(990e6)
    assert row["per_frame"]["between_runs"] == pytest.approx(1000e6)
    assert row["per_frame"]["categories"] == pytest.approx({"engine": 990e6})


def test_a_counted_sweep_with_the_whole_field_in_view_gets_the_decision_table_and_chart(work, tmp_path):
    # The long run's record says what its program drew.
    (work / "whole-dynamic-TextureVTF-250-long.json").write_text(json.dumps(
        {"field": {"cubes": 62500}, "view": {"cubes_in_frustum": 62500, "cubes_drawn": 62500}, "pinned_to": "0-1"}))
    results = counts.analyse(str(work), specs(), ["whole-dynamic-TextureVTF-250"], FACTS, "logs", True)
    rows = {row["row"]: row for row in results["rows"]}
    assert rows["whole-dynamic-TextureVTF-250"]["cubes"] == {"cubes": 62500, "in_frustum": 62500, "drawn": 62500}
    assert rows["whole-dynamic-entities-250"]["cubes"] is None
    [mode] = results["decision"]
    assert [t["technique"] for t in results["decision"][mode]["techniques"]] == ["TextureVTF", "HWInstancingBasic",
                                                                                 "entities"]
    out = tmp_path / "out"
    out.mkdir()
    table = counts.write(results, str(out))
    assert "For 62,500 rolling cubes here, TextureVTF" in table
    assert (out / "decision.png").exists() and (out / "chart.png").exists()
