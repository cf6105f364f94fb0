"""Result folders read back by their kind: a results.json that states its kind and schema_version
is read by that kind's reader, one written before results stated them (version 0) by the
readers of that version, which tell its kind from its fields and take the earlier shapes of the
sweeps' points."""

import pytest

from kestrin_analysis import kinds, result_folders
from kestrin_analysis.records import InputError
from test_diff import compare_folder, counts_folder, stated, sweep_folder

SIDES = (50, 100)


# One folder of each kind as the commands wrote it before results stated their kind.
OLD_FOLDERS = [
    ("compare", lambda path: compare_folder(path, {"v1_static": 9.0, "bare_static": 8.0}, seed=1),
     kinds.COMPARE, {"v1_static": None, "bare_static": None}),
    ("sweep with its points", lambda path: sweep_folder(path, 5.0, 1e-5, seed=1, recorded_point=True),
     kinds.SWEEP, {"whole-dynamic-HWInstancingBasic-50": ("whole", "dynamic", "bench", "HWInstancingBasic", None)}),
    ("sweep before its records named their points",
     lambda path: sweep_folder(path, 5.0, 1e-5, seed=1, recorded_point=False),
     kinds.SWEEP, {"dynamic-HWInstancingBasic-50": ("dynamic", "HWInstancingBasic")}),
    ("instruction count", lambda path: counts_folder(path, {"v1_static": 90e6, "bare_static": 60e6}),
     kinds.COUNTS, {"v1_static": None, "bare_static": None}),
    ("counted sweep", lambda path: counts_folder(path, {f"whole-static-entities-{s}": 2e6 * s for s in SIDES}),
     kinds.COUNTED_SWEEP, {"whole-static-entities-50": ("whole", "static", "entities", None)}),
    ("counted sweep before its points had views",
     lambda path: counts_folder(path, {f"static-entities-{s}": 2e6 * s for s in SIDES}),
     kinds.COUNTED_SWEEP, {"static-entities-50": (None, "static", "entities", None)}),
]


@pytest.mark.parametrize("case, make, kind, groups", OLD_FOLDERS, ids=[case[0] for case in OLD_FOLDERS])
def test_a_folder_of_before_results_stated_their_kind_reads_as_it_did(tmp_path, case, make, kind, groups):
    folder = result_folders.read_folder(make(tmp_path / "old"))
    assert folder.kind == kind
    for name, group in groups.items():
        assert folder.items[name].group == group


def test_the_stated_kind_is_read_where_the_fields_would_tell_another(tmp_path):
    # Row names of sweep points, in a folder that says it is a plain instruction count.
    folder = counts_folder(tmp_path / "counts", {f"whole-static-entities-{s}": 2e6 * s for s in SIDES})
    read = result_folders.read_folder(stated(folder, kinds.COUNTS, 1))
    assert read.kind == kinds.COUNTS
    assert all(item.group is None for item in read.items.values())


def test_a_sweep_that_states_its_version_needs_its_records_points(tmp_path):
    folder = stated(sweep_folder(tmp_path / "sweep", 5.0, 1e-5, seed=1, recorded_point=False), kinds.SWEEP, 1)
    with pytest.raises(InputError) as error:
        result_folders.read_folder(folder)
    assert error.value.field == "records[0].point"
