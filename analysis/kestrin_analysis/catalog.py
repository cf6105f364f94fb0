"""What the benchmarks run, as data: the compare's rows, the sweep's techniques, views and modes,
the states, and the names of sweep points. The runner builds its command lines from these and the
analysis reads results by them, so a row or technique is added here once."""

import re
from dataclasses import dataclass
from typing import Optional


@dataclass(frozen=True)
class Row:
    """A row of the compare: its program, the arguments that make it this row, the bare-engine
    row of its scene (cubes rolled, still in static batches, or still in dynamic ones, as
    v2_static's are on this engine), and whether it rolls its cubes by a step it is given."""
    name: str
    program: str
    arguments: tuple = ()
    bare: Optional[str] = None
    takes_step: bool = False


ROWS = (
    Row("v1_dynamic", "kestrin_bench_v1_dynamic", (), "bare_dynamic", True),
    Row("v1_dynamic_tuned_a", "kestrin_bench_v1_dynamic", ("--tuned", "a"), "bare_dynamic"),
    Row("v1_dynamic_tuned_b", "kestrin_bench_v1_dynamic", ("--tuned", "b"), "bare_dynamic"),
    Row("v1_dynamic_tuned_c", "kestrin_bench_v1_dynamic", ("--tuned", "c"), "bare_dynamic"),
    Row("v1_static", "kestrin_bench_v1_static", (), "bare_static"),
    Row("v2_dynamic", "kestrin_bench_v2_dynamic", (), "bare_dynamic", True),
    Row("v2_static", "kestrin_bench_v2_static", (), "bare_still"),
    Row("bare_dynamic", "kestrin_plain_field", ("--scene", "dynamic"), None, True),
    Row("bare_static", "kestrin_plain_field", ("--scene", "static")),
    Row("bare_still", "kestrin_plain_field", ("--scene", "still")),
)
ROW_NAMES = tuple(row.name for row in ROWS)
ROW_BY_NAME = {row.name: row for row in ROWS}
# The row every other is set against in the compare's table.
REFERENCE_ROW = "v1_static"

def row_of(name):
    """The compare's row a run's name stands for: ROW@N and ROW@baseline run ROW's program."""
    return ROW_BY_NAME[name.split("@", 1)[0]]


def bare_row_of(variant):
    """The bare-engine row of the variant's scene; None for a bare-engine row."""
    row = ROW_BY_NAME.get(variant)
    if row is not None:
        return row.bare
    return None if variant.startswith("bare_") else "bare_dynamic"


TECHNIQUES = ("HWInstancingBasic", "ShaderBased", "TextureVTF", "HWInstancingVTF", "entities",
              "static-geometry", "raw-gl", "raw-gl-pretransformed")
# The floors drawn on OpenGL alone, with no engine.
GL_FLOORS = ("raw-gl", "raw-gl-pretransformed")
# What every other technique of a counted sweep is set against, of its side, mode and view.
COUNT_REFERENCE = "entities"
# Techniques whose batches have a size to choose.
BATCHED = ("HWInstancingBasic", "ShaderBased", "TextureVTF", "HWInstancingVTF")
MODES = ("dynamic", "static")
VIEWS = ("fixed", "whole", "partial")
ENGINES = ("bench", "bare")

FILTERINGS = ("bilinear", "trilinear", "anisotropic")
POLYGONS = ("solid", "wireframe", "points")
STATES_VARIANTS = ("v1_dynamic", "v2_dynamic")


@dataclass(frozen=True)
class Point:
    """A point of the sweep: view, mode, technique, side and instances per batch (None: the
    program's own)."""
    view: str
    mode: str
    technique: str
    side: int
    per_batch: Optional[int] = None

    @property
    def batch(self):
        return f"-pb{self.per_batch}" if self.per_batch else ""

    @property
    def name(self):
        return f"{self.view}-{self.mode}-{self.technique}-{self.side}{self.batch}"

    @property
    def screenshot(self):
        """The screenshot of its view, mode, technique and batch size, taken at the largest side."""
        return f"screenshot_{self.view}-{self.mode}-{self.technique}{self.batch}.png"

    def with_technique(self, technique, per_batch=None):
        return Point(self.view, self.mode, technique, self.side, per_batch)


POINT_NAME = re.compile(r"^(?P<view>[a-z]+)-(?P<mode>dynamic|static)-(?P<technique>.+)-(?P<side>[0-9]+)"
                        r"(-pb(?P<per_batch>[0-9]+))?$")


def parse_point(name):
    """The point a name stands for, or None when it names none."""
    match = POINT_NAME.match(name)
    if not match:
        return None
    per_batch = match["per_batch"]
    return Point(match["view"], match["mode"], match["technique"], int(match["side"]),
                 int(per_batch) if per_batch else None)
