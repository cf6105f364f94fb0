"""The sweep's analysis on made-up records: each point's interval from its rounds' medians and its
coverage with the variance seen on these machines, the curve table, the cheapest technique with
the whole field in view, points where almost nothing is drawn, and records it refuses."""

import json
import os
import subprocess

import numpy as np
import pytest

from kestrin_analysis import charts, intervals, sweep
from kestrin_analysis.records import InputError

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PROCESS_SD, ROUND_SD = 0.10, 0.05


def record(round_number, frames, view="fixed", mode="static", technique="HWInstancingBasic", side=100,
           in_view=None):
    name = f"{view}-{mode}-{technique}-{side}"
    made = {
        "variant": "v1_" + mode, "label": name, "round": round_number,
        "point": {"name": name, "view": view, "mode": mode, "technique": technique, "side": side,
                  "engine": "bench", "per_batch": None},
        "field": {"side": side, "cubes": side * side, "technique": technique, "batches": side * side // 100,
                  "instances_per_batch": 100, "cubes_roll": mode == "dynamic"},
        "frames": {"warmup": 0, "measured": len(frames)},
        "frame_trace_ms": [float(f) for f in frames],
        "startup_ms": {"exec_to_first_frame": 900.0 + side, "field": 10.0},
        "own_work": {"share": 0.01}, "peak_rss_kb": 100000 + side * side,
        "engine_stats": {"triangles": 12 * side * side, "batches": side * side // 100},
    }
    if in_view is not None:
        made["view"] = in_view
    return made


def simulated_point(generator, truth, rounds, frames, frame_sd):
    return [record(r + 1, truth * np.exp(generator.normal(0, ROUND_SD) + generator.normal(0, PROCESS_SD)
                                         + generator.normal(0, frame_sd, frames)))
            for r in range(rounds)]


@pytest.mark.parametrize("rounds, frames, frame_sd", [(3, 10, 0.02), (3, 10, 0.05), (2, 10, 0.02), (6, 10, 0.02)])
def test_a_points_interval_holds_the_true_frame(rounds, frames, frame_sd):
    generator = np.random.default_rng(1000 + rounds)
    datasets, covered = 2000, 0
    for _ in range(datasets):
        frame = sweep.summarise_point(simulated_point(generator, 20.0, rounds, frames, frame_sd))["frame_ms"]
        covered += frame["low"] <= 20.0 <= frame["high"]
    assert covered / datasets >= 0.93


def test_one_round_gives_a_point_no_interval_and_says_so():
    point = sweep.summarise_point([record(1, [5.0, 6.0, 7.0])])
    assert point["frame_ms"]["median"] == pytest.approx(6.0)
    assert point["frame_ms"]["low"] is None
    assert point["frame_ms"]["note"] == intervals.ONE_ROUND
    assert intervals.ONE_ROUND in sweep.point_table([point])


@pytest.mark.parametrize("view, why", [
    ({"name": "fixed", "cubes_in_frustum": 16, "triangles": 418, "batches": 14, "nothing_in_view": False},
     "16 cubes in view"),
    ({"name": "partial", "cubes_in_frustum": 0, "triangles": 0, "batches": 0, "nothing_in_view": True},
     "no cube in view"),
    ({"name": "whole", "cubes_in_frustum": 10000, "triangles": 120000, "batches": 100, "nothing_in_view": False},
     None),
    # Static batches culled whole: few cubes in view, many drawn.
    ({"name": "fixed", "cubes_in_frustum": 16, "cubes_drawn": 9500, "triangles": 114000, "batches": 95,
      "nothing_in_view": False}, None),
    ({"name": "fixed", "cubes_in_frustum": 16, "cubes_drawn": 16, "triangles": 192, "batches": 5,
      "nothing_in_view": False}, "16 cubes drawn"),
    (None, None),
])
def test_a_point_where_almost_nothing_is_drawn_is_flagged(view, why):
    made = record(1, [5.0], in_view=view)
    if view is None:
        made["engine_stats"]["triangles"] = 418
        why = "418 triangles drawn"
    point = sweep.summarise_point([made])
    assert point["in_view"]["almost_nothing_drawn"] == why
    assert ("ALMOST NOTHING DRAWN" in sweep.point_table([point])) == (why is not None)


@pytest.mark.parametrize("view, ns, of, shown", [
    # 5 ms over 9,500 cubes drawn, not over the 10,000 of the field nor the 16 in view.
    ({"name": "fixed", "cubes_in_frustum": 16, "cubes_drawn": 9500, "triangles": 114000, "batches": 95,
      "nothing_in_view": False}, 5e6 / 9500, "drawn", "526"),
    # A record from before the count: the whole field, and the table says so.
    ({"name": "fixed", "cubes_in_frustum": 16, "triangles": 114000, "batches": 95, "nothing_in_view": False},
     5e6 / 10000, "field", "500 (per field cube)"),
    ({"name": "partial", "cubes_in_frustum": 0, "cubes_drawn": 0, "triangles": 0, "batches": 0,
      "nothing_in_view": True}, None, "drawn", None),
])
def test_the_cost_per_cube_divides_by_the_cubes_drawn_and_the_table_shows_both_counts(view, ns, of, shown):
    point = sweep.summarise_point([record(1, [5.0], side=100, in_view=view)])
    assert point["ns_per_cube_of"] == of
    assert point["ns_per_cube"] == (None if ns is None else pytest.approx(ns))
    table = sweep.point_table([point])
    header, _, row = table.splitlines()[:3]
    cells = dict(zip([c.strip() for c in header.split("|")], [c.strip() for c in row.split("|")]))
    assert cells["ns per cube drawn per frame"] == (shown or "-")
    assert cells["Cubes drawn"] == str(view.get("cubes_drawn", "-"))
    if not view["nothing_in_view"]:
        # An old record with 16 in view is flagged there too.
        assert cells["Cubes in view"].endswith("16") or "(16 cubes in view)" in cells["Cubes in view"]


def whole_view_sweep():
    """Three rounds at two sides: ShaderBased 10 % dearer than HWInstancingBasic, entities twice,
    raw-gl at 0.8 of HWInstancingBasic; a round's machine state shared by its points, a quiet
    machine's spread between processes (2 %) and frames (1 %)."""
    generator = np.random.default_rng(11)
    costs = {"HWInstancingBasic": 1.0, "ShaderBased": 1.1, "entities": 2.0, "raw-gl": 0.8}
    records = []
    for round_number in (1, 2, 3):
        shared = generator.normal(0, 0.05)
        for side in (100, 250):
            for technique, cost in costs.items():
                frames = cost * (2.0 + 1e-3 * side * side) * np.exp(
                    shared + generator.normal(0, 0.02) + generator.normal(0, 0.01, 10))
                records.append(record(round_number, frames, view="whole", technique=technique, side=side))
    return records


FACTS = {"machine": {"online_cpus": 15, "date": "2026-12-20T00:00:00Z"},
         "settings": {"rounds": 3, "frames": 10, "warmup": 2, "views": "whole"}}


def test_with_the_whole_field_in_view_the_cheapest_technique_is_named_with_its_margin():
    results = sweep.analyse(whole_view_sweep(), FACTS, [])
    verdicts = {v["side"]: v for v in results["cheapest"]}
    assert sorted(verdicts) == [100, 250]
    for verdict in verdicts.values():
        assert verdict["cheapest"] == "HWInstancingBasic"
        assert verdict["order"] == ["HWInstancingBasic", "ShaderBased", "entities"]
        margin = verdict["next_over_cheapest"]
        assert margin["value"] == pytest.approx(1.1, rel=0.05)
        assert margin["low"] > 1.0 and margin["note"] is None
        floor = verdict["over_floors"]["raw-gl"]
        assert floor["value"] == pytest.approx(1.25, rel=0.05) and floor["low"] < floor["value"] < floor["high"]
    table = sweep.markdown(results)
    assert "### Cheapest technique per side, whole field in view" in table
    assert "Cheapest over raw-gl [95 %]" in table
    entities = [p for p in results["points"] if p["technique"] == "entities"]
    assert all(p["ratio_to_entities"]["value"] == pytest.approx(1.0) for p in entities)


def test_the_folder_holds_results_the_table_and_a_chart_per_view(tmp_path):
    records = whole_view_sweep() + [record(r, [4.0 + r] * 5, side=s) for r in (1, 2, 3) for s in (100, 250)]
    results = sweep.analyse(records, {**FACTS, "settings": {**FACTS["settings"], "views": "fixed,whole"}},
                            [{"point": "fixed-static-entities-100", "round": 2, "incomplete": False,
                              "log": "logs/x.log", "reason": "exit 1"}])
    printed = sweep.write(results, str(tmp_path))
    assert sorted(os.listdir(tmp_path)) == ["results.json", "results.md", "sweep-whole.png", "sweep.png"]
    assert printed == (tmp_path / "results.md").read_text()
    for text in ("## View: fixed", "## View: whole", "### Curve shape, view whole", "Bend side [95 %]",
                 "Local frame slopes (descriptive)", "## Points not measured",
                 "- fixed-static-entities-100, round 2: exit 1 (log: logs/x.log)"):
        assert text in printed
    assert json.loads((tmp_path / "results.json").read_text())["failures"][0]["round"] == 2


@pytest.mark.parametrize("change, field", [
    (lambda r: r.pop("point"), "point"),
    (lambda r: r["point"].pop("view"), "point.view"),
    (lambda r: r["point"].update(side="large"), "point.side"),
    (lambda r: r.update(frame_trace_ms=[]), "frame_trace_ms"),
])
def test_a_damaged_record_is_refused_naming_the_file_and_the_field(tmp_path, change, field):
    made = record(1, [5.0, 6.0])
    change(made)
    path = tmp_path / "records.jsonl"
    path.write_text(json.dumps(record(1, [5.0])) + "\n" + json.dumps(made) + "\n")
    with pytest.raises(InputError) as refused:
        sweep.load(str(path))
    assert str(refused.value).startswith(f"{path} line 2: field '{field}'")


def test_the_command_line_refuses_a_foreign_file_with_exit_2(tmp_path):
    foreign = tmp_path / "records.jsonl"
    foreign.write_text('{"hello": 1}\n')
    facts = tmp_path / "facts.json"
    facts.write_text(json.dumps({**FACTS, "failures": []}))
    run = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "analysis", "kestrin-analysis"), "sweep",
                          str(foreign), "--facts", str(facts), "--out", str(tmp_path)],
                         capture_output=True, text=True, check=False, timeout=120)
    assert run.returncode == 2
    assert f"{foreign} line 1: field 'variant'" in run.stderr
    assert not (tmp_path / "results.json").exists()


def test_batch_sizes_are_the_instancing_techniques_own_and_entities_stand_for_all():
    records = []
    for round_number in (1, 2, 3):
        for technique, size, frame in (("HWInstancingBasic", 50, 5.0), ("HWInstancingBasic", 200, 4.0),
                                       ("entities", None, 8.0)):
            made = record(round_number, [frame * (1 + 0.01 * round_number)] * 3, view="whole", technique=technique)
            made["point"]["per_batch"] = size
            made["point"]["name"] += f"-pb{size}" if size else ""
            records.append(made)
    results = sweep.analyse(records, FACTS, [])
    sized = [p for p in results["points"] if p["per_batch"]]
    assert sorted(p["ratio_to_entities"]["value"] for p in sized) == pytest.approx([0.5, 0.625])
    [verdict] = results["cheapest"]
    assert verdict["order"] == ["HWInstancingBasic ×200", "HWInstancingBasic ×50", "entities"]
    assert verdict["next_over_cheapest"]["value"] == pytest.approx(1.25)


@pytest.mark.parametrize("picture, technique, cell", [
    ({"matches": True, "pixels_differing": 3, "pixels_compared": 675840, "against": "raw-gl"}, "TextureVTF",
     "matches raw-gl (3 px differ)"),
    ({"matches": False, "pixels_differing": 76298, "pixels_compared": 675840, "against": "raw-gl"}, "TextureVTF",
     "PICTURE DIFFERS from raw-gl (76298 of 675840 px)"),
    ({"matches": False, "pixels_differing": None, "pixels_compared": None, "against": "raw-gl",
      "note": "640x360 pixels against 1280x720"}, "TextureVTF",
     "PICTURE DIFFERS from raw-gl (640x360 pixels against 1280x720)"),
    ({"matches": None, "pixels_differing": None, "pixels_compared": None, "against": "raw-gl",
      "note": "the program drew no picture"}, "TextureVTF", "no picture: the program drew no picture"),
    (None, "TextureVTF", "not checked"),
    (None, "raw-gl", "the reference"),
])
def test_each_points_picture_verdict_is_in_its_row(picture, technique, cell):
    made = record(1, [5.0], view="whole", technique=technique)
    if picture:
        made["picture"] = picture
    point = sweep.summarise_point([made])
    assert sweep.picture_cell(point) == cell
    assert f"| {cell} " in sweep.point_table([point])


def test_a_cheapest_technique_whose_picture_differs_is_marked_and_costs_divide_by_the_cubes_drawn():
    records = whole_view_sweep()
    for made in records:
        made["view"] = {"name": "whole", "cubes_in_frustum": made["field"]["cubes"],
                        "cubes_drawn": made["field"]["cubes"] // 2, "nothing_in_view": False}
        if made["point"]["technique"] == "HWInstancingBasic":
            made["picture"] = {"matches": False, "pixels_differing": 900, "pixels_compared": 1000, "against": "raw-gl"}
    results = sweep.analyse(records, FACTS, [])
    for point in results["points"]:
        assert point["ns_per_cube"] == pytest.approx(point["frame_ms"]["median"] * 1e6 / (point["cubes"] // 2))
        # Each point against the cheapest engine technique of its side, paired per round.
        expected = {"HWInstancingBasic": 1.0, "ShaderBased": 1.1, "entities": 2.0, "raw-gl": 0.8}[point["technique"]]
        assert point["ratio_to_cheapest"]["value"] == pytest.approx(expected, rel=0.05)
    assert all(v["pictures_differ"] == ["HWInstancingBasic"] for v in results["cheapest"])
    assert "| HWInstancingBasic (PICTURE DIFFERS) |" in sweep.markdown(results)


@pytest.mark.parametrize("values, scale, top, span", [
    ([1.0, 1.02, 1.04], "ratio", None, (0.98, 1.06)),    # a 2 % step is an eighth of the axis
    ([0.8, 1.0, 5.0], "ratio", 1.3, (0.78, 1.3)),        # one ratio of 5 does not flatten the rest
    ([0.4, 0.9], "ratio", None, (0.38, 1.02)),           # always around 1
    ([2.0, 40.0], "log", None, (1.6, 50.0)),
    ([0.0, 100.0], "log", None, (0, 110.0)),             # nothing to log: linear from 0
])
def test_a_panel_spans_its_values_not_its_widest_interval(values, scale, top, span):
    assert charts.panel_span(values, scale, top) == pytest.approx(span)


def test_what_reaches_past_a_panels_edge_is_cut_and_marked_there(tmp_path):
    fig, axes = charts.figure(400, 300)
    ax = axes[0][0]
    charts.clipped_curve(ax, [1, 2, 3], [1.0, 1.1, 5.0], [0.9, 0.2, None], [1.1, 1.2, None], (0.6, 1.3), "#000000",
                         "a technique", False)
    edges = [tuple(line.get_ydata()) for line in ax.get_lines() if line.get_marker() in ("^", "v")]
    assert sorted(edges) == [(0.6,), (1.3,)]           # the low end of one interval, the value of 5
    assert [text.get_text() for text in ax.texts] == ["5"]
    assert max(max(segment[:, 1]) for collection in ax.collections for segment in collection.get_segments()) <= 1.3
    charts.save(fig, str(tmp_path / "panel.png"))


def test_an_outlier_process_is_named_and_left_out_of_the_point_and_the_fit():
    # Three sides over eight rounds, frame = 2 ms + 1e-4 ms a cube; side 250 ran twice as slow in round 4.
    generator = np.random.default_rng(12)
    records = [record(r, (2.0 + 1e-4 * side * side) * (2.0 if (side, r) == (250, 4) else 1.0)
                      * np.exp(generator.normal(0, 0.02) + generator.normal(0, 0.01, 10)), side=side)
               for r in range(1, 9) for side in (50, 100, 250)]
    results = sweep.analyse(records, {"machine": {}, "settings": {"rounds": 8}, "failures": []}, [])
    point = next(p for p in results["points"] if p["side"] == 250)
    assert [o["round"] for o in point["frame_ms"]["outlier_rounds"]] == [4]
    (curve,) = results["curves"]
    assert curve["fit_outliers"] == [{"side": 250, "round": 4}]
    assert curve["ns_per_cube_fit"]["low"] <= 100 <= curve["ns_per_cube_fit"]["high"]
    text = sweep.markdown(results)
    assert "fixed-static-HWInstancingBasic-250: round 4 (2.0" in text and "fit: side 250 round 4" in text
