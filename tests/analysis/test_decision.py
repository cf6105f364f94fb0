"""The decision table of a counted sweep from rows of known counts: the ranking per mode and side,
the engine's part per cube apart from the driver's per drawn cube, the repeat's noise, the
sentence naming the cheapest, the caveat and the GL floors apart; and its chart in the folder."""

import pytest

from kestrin_analysis import counts, decision

# Millions of instructions per frame at 62,500 cubes: (outside the GL driver, the GL driver), each
# growing with the cubes, plus 5 M a frame whatever the field.
COSTS = {
    "dynamic": {"TextureVTF": (199, 801), "ShaderBased": (200, 801.5), "HWInstancingBasic": (240, 819),
                "entities": (573, 1329), "raw-gl": (20, 767), "raw-gl-pretransformed": (60, 763)},
    "static": {"static-geometry": (1, 694), "TextureVTF": (70, 793), "raw-gl": (15, 770),
               "raw-gl-pretransformed": (10, 693)},
}
FIXED = 5e6
REPEAT = {"row": "whole-static-TextureVTF-250", "per_frame_pm_pct": 0.12}


def counted_rows(sides=(50, 100, 250), drawn_counted=False):
    rows = []
    for mode, techniques in COSTS.items():
        for side in sides:
            share = side * side / 62500
            for technique, (engine, driver) in techniques.items():
                rows.append({"row": f"whole-{mode}-{technique}-{side}", "status": "counted",
                             "per_frame": {"instructions": (engine + driver) * share * 1e6 + FIXED,
                                           "by_caller": {"gl": driver * share * 1e6, "engine": engine * share * 1e6 + FIXED}},
                             "cubes": {"cubes": side * side, "in_frustum": side * side,
                                       "drawn": side * side // 2 if drawn_counted else None}})
    rows.append({"row": "fixed-dynamic-entities-250", "status": "counted",
                 "per_frame": {"instructions": 1.0, "by_caller": {}}})
    rows.append({"row": "whole-dynamic-HWInstancingVTF-250", "status": "failed", "message": "", "log": "x"})
    return rows


def test_each_mode_ranks_its_engine_techniques_at_every_side_with_the_noise_marked():
    decided = decision.decide(counted_rows(), REPEAT, counts.point_of)
    assert list(decided) == ["dynamic", "static"]
    rolling = decided["dynamic"]
    assert rolling["sides"] == [50, 100, 250] and rolling["speaks_of"] == 250
    assert [t["technique"] for t in rolling["techniques"]] == ["TextureVTF", "ShaderBased", "HWInstancingBasic",
                                                                "entities"]
    at = {t["technique"]: t["at"][250] for t in rolling["techniques"]}
    assert at["TextureVTF"]["per_frame"] == pytest.approx(1005e6)
    assert at["TextureVTF"]["pm"] == pytest.approx(1005e6 * 0.0012)
    # 1.5 M apart, within the ± 1.2 M of each; HWInstancingBasic's 59 M are not.
    assert at["ShaderBased"]["within_noise_of_cheapest"] and not at["HWInstancingBasic"]["within_noise_of_cheapest"]
    assert at["HWInstancingBasic"]["over_cheapest"] == pytest.approx(1064 / 1005)
    assert at["entities"]["driver_share"] == pytest.approx(1329 / 1907)
    assert [f["floor"] for f in rolling["floors"]] == ["raw-gl", "raw-gl-pretransformed"]
    assert rolling["floors"][0]["at"][250]["cheapest_over_floor"] == pytest.approx(1005 / 792)
    # Without a repeat nothing is within noise, and no figure has a ±.
    quiet = decision.decide(counted_rows(), None, counts.point_of)["dynamic"]["techniques"][1]["at"][250]
    assert quiet["pm"] is None and not quiet["within_noise_of_cheapest"]


@pytest.mark.parametrize("sides, drawn_counted, engine, driver", [
    # Between sides 100 and 250 the fixed 5 M cancel: 199 M over 62,500 cubes, 801 M over the cubes drawn.
    ((50, 100, 250), False, 199e6 / 62500, 801e6 / 62500),
    ((50, 100, 250), True, 199e6 / 62500, 801e6 / 31250),
    # One side: the mean, which keeps the fixed part.
    ((250,), False, (199e6 + FIXED) / 62500, 801e6 / 62500),
])
def test_the_engines_part_per_cube_stands_apart_from_the_drivers_per_drawn_cube(sides, drawn_counted, engine, driver):
    [cheapest, *_] = decision.decide(counted_rows(sides, drawn_counted), REPEAT, counts.point_of)["dynamic"]["techniques"]
    assert cheapest["engine_per_cube"] == pytest.approx(engine)
    assert cheapest["driver_per_drawn_cube"] == pytest.approx(driver)
    assert cheapest["drawn_counted"] == drawn_counted


def test_the_table_says_one_sentence_per_mode_under_the_caveat_and_explains_each_floor():
    decided = decision.decide(counted_rows(), REPEAT, counts.point_of)
    table = decision.markdown(decided, REPEAT)
    assert table.index(decision.CAVEAT) < table.index("### Rolling cubes")
    assert "three quarters" in table and "a GPU" in table
    assert ("For 62,500 rolling cubes here, TextureVTF (1,005 M instructions a frame); ShaderBased within noise."
            in table)
    assert ("For 62,500 still cubes here, static-geometry (700 M instructions a frame); the next, TextureVTF, "
            "costs 1.240× as much (the noise ± 0.12 %)." in table)
    assert "WITHIN NOISE" in table
    floors = table[table.index("## The GL floors"):]
    for floor in ("raw-gl", "raw-gl-pretransformed"):
        assert f"- **{floor}**: {decision.FLOOR_NOTES[floor]}" in floors
    assert "A ratio below 1 to a floor" in floors
    # The floors are not ranked among the techniques.
    assert "| raw-gl " not in table[:table.index("## The GL floors")]


def test_a_sweep_without_the_deliverables_side_speaks_of_its_largest():
    decided = decision.decide(counted_rows((50, 100)), REPEAT, counts.point_of)
    assert decided["dynamic"]["speaks_of"] == 100
    assert "For 10,000 rolling cubes here, TextureVTF" in decision.markdown(decided, REPEAT)


def test_the_decision_chart_is_drawn_with_the_noise_band(tmp_path):
    decided = decision.decide(counted_rows(), REPEAT, counts.point_of)
    decision.draw(decided, REPEAT, "title", str(tmp_path / "decision.png"))
    assert (tmp_path / "decision.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
