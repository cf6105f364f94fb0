"""The instruction counts from counted runs of known answer: the per-frame figure from a short and
a long run, the repeat's ± on it, both splits, the ratio to the bare row, and a counted sweep's
techniques ordered per side."""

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
    write_run(tmp_path, "whole-dynamic-TextureVTF-250-repeat", 4, 3008e6, 1000e6)
    return tmp_path


def specs():
    return [counts.RowSpec(f"whole-dynamic-{t}-250|kestrin_bench_v1_dynamic|--side 250 --view whole|"
                           + ("" if t == "entities" else "whole-dynamic-entities-250"))
            for t in ("TextureVTF", "HWInstancingBasic", "entities", "raw-gl-pretransformed")]


def test_per_frame_figures_their_splits_the_repeat_and_the_ratio(work):
    results = counts.analyse(str(work), specs(), "whole-dynamic-TextureVTF-250", FACTS, "logs", True)
    rows = {row["row"]: row for row in results["rows"]}
    cheapest = rows["whole-dynamic-TextureVTF-250"]
    assert cheapest["per_frame"]["instructions"] == pytest.approx(1000e6)
    assert cheapest["per_frame"]["categories"] == pytest.approx({"engine": 940e6, "c_cpp": 60e6})
    assert cheapest["per_frame"]["by_caller"] == pytest.approx({"engine": 1000e6})
    assert cheapest["startup"]["instructions"] == pytest.approx(3000e6)
    assert cheapest["ratio_to_bare"]["per_frame"] == pytest.approx(1000 / 1900)
    # The short run counted again lies 8 M away: over 8 frames' difference, ± 1 M a frame.
    assert results["repeat"]["per_frame_pm"] == pytest.approx(1e6)
    assert results["repeat"]["per_frame_pm_pct"] == pytest.approx(0.1)
    [place] = results["orders"]
    assert [o["technique"] for o in place["order"]] == ["TextureVTF", "HWInstancingBasic", "entities"]
    assert place["next_over_cheapest"] == pytest.approx(1.06)
    floor = place["cheapest_over_floors"]["raw-gl-pretransformed"]
    assert floor["ratio"] == pytest.approx(1000 / 823)
    assert floor["pm"] == pytest.approx(1000 / 823 * 2 ** 0.5 * 0.001)
    table = counts.markdown(results)
    assert "| whole-dynamic-TextureVTF-250 | 1000.0 ± 1.00 (0.10 %)" in " ".join(table.split())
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


def test_a_counted_sweep_with_the_whole_field_in_view_gets_the_decision_table_and_chart(work, tmp_path):
    # The long run's record says what its program drew.
    (work / "whole-dynamic-TextureVTF-250-long.json").write_text(json.dumps(
        {"field": {"cubes": 62500}, "view": {"cubes_in_frustum": 62500, "cubes_drawn": 62500}, "pinned_to": "0-1"}))
    results = counts.analyse(str(work), specs(), "whole-dynamic-TextureVTF-250", FACTS, "logs", True)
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
