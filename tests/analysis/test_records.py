import json

import pytest

from kestrin_analysis import records, runs

GOOD = {"variant": "v1_static", "tuning": None, "label": "v1_static", "frames": {"measured": 3},
        "frame_trace_ms": [7.0, 7.5, 8.0], "startup_ms": {"exec_to_first_frame": 200.0},
        "roll_baseline": {"kind": "none"}}


def damaged(change):
    record = json.loads(json.dumps(GOOD))
    change(record)
    return json.dumps(record)


@pytest.mark.parametrize("name, text, field, message", [
    ("empty", "", None, "is empty"),
    ("not json", "{\"variant\": ", None, "is not JSON"),
    ("foreign list", "[1, 2]", None, "must hold a JSON object, not a list"),
    ("no variant", damaged(lambda r: r.pop("variant")), "variant", "missing"),
    ("text trace", damaged(lambda r: r.update(frame_trace_ms="fast")), "frame_trace_ms", "not a text"),
    ("empty trace", damaged(lambda r: r.update(frame_trace_ms=[])), "frame_trace_ms", "an empty list"),
    ("short trace", damaged(lambda r: r["frames"].update(measured=4)), "frame_trace_ms", "frames.measured says 4"),
    ("negative frame", damaged(lambda r: r.update(frame_trace_ms=[7.0, -1.0, 8.0])), "frame_trace_ms", "numbers"),
    ("text start-up", damaged(lambda r: r["startup_ms"].update(exec_to_first_frame="x")),
     "startup_ms.exec_to_first_frame", "above 0"),
    ("deeply nested", "[" * 100000, None, "nests its lists and objects too deeply"),
    ("NaN start-up", damaged(lambda r: r["startup_ms"].update(exec_to_first_frame=float("nan"))),
     "startup_ms.exec_to_first_frame", "not NaN, which is no finite number"),
    ("400-digit frame", damaged(lambda r: r.update(frame_trace_ms=[7.0, int("9" * 400), 8.0])), "frame_trace_ms",
     "item 1 is a number of 400 characters"),
    ("frame of 5e-324", damaged(lambda r: r.update(frame_trace_ms=[5e-324, 7.0, 8.0])), "frame_trace_ms",
     "item 0 is 4.94066e-324"),
    ("roll without plain", damaged(lambda r: r.update(roll_baseline={"kind": "matched plain roll",
                                                                     "roll_trace_ms": [1.0]})),
     "roll_baseline.plain_trace_ms", "missing"),
    ("foreign kind", damaged(lambda r: r.update(kind="trace", schema_version=1)), "kind", "none of the kinds"),
    ("newer record", damaged(lambda r: r.update(kind="bench_record", schema_version=2)), "schema_version",
     "is 2, newer than the 1 this reader knows of 'bench_record'"),
])
def test_a_damaged_record_is_refused_naming_file_and_field(tmp_path, name, text, field, message):
    path = tmp_path / "record.json"
    path.write_text(text)
    with pytest.raises(records.InputError) as error:
        runs.annotated(str(path), 1, 0.5, 0.6)
    assert str(path) in str(error.value)
    assert message in str(error.value)
    assert error.value.field == field


def test_a_good_record_gets_its_round_load_and_row(tmp_path):
    path = tmp_path / "record.json"
    path.write_text(json.dumps(GOOD))
    record = runs.annotated(str(path), 2, 0.5, 0.75, row="v1_static@2")
    assert record["round"] == 2 and record["load_average"] == {"start": 0.5, "end": 0.75}
    assert runs.row_name(record) == "v1_static@2"
    assert runs.row_name({"variant": "v1_dynamic", "tuning": "a"}) == "v1_dynamic_tuned_a"
