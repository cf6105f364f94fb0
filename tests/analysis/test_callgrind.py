"""Reading callgrind's dumps: the scopes of a run, and each library function's instructions given
to its nearest caller outside the C and C++ libraries, on small dumps of known answer."""

import pytest

from kestrin_analysis import callgrind
from kestrin_analysis.records import InputError

OWN = "kestrin_bench_v1_static"
HEADER = "# callgrind format\nversion: 1\npart: {part}\n\ndesc: Trigger: --dump-after=Ogre::Root::renderOneFrame()\n\n" \
         "positions: line\nevents: Ir\n"

# One frame of a program whose engine code grows a std::set (malloc, and malloc's own helper),
# whose driver copies with memcpy, and whose raster thread starts in the C library.
FRAME = """
ob=(1) /usr/lib/x86_64-linux-gnu/OGRE/libOgreMain.so.1.12.10
fl=(1) ???
fn=(1) Ogre::Node::addChild
0 100
cob=(2) /usr/lib/x86_64-linux-gnu/libc.so.6
cfn=(2) malloc
calls=3 0
0 60
cob=(3) /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
cfn=(4) gallium_draw
calls=1 0
0 500

ob=(2)
fn=(2)
0 20
cfn=(3) _int_malloc
calls=3 0
0 40

fn=(3)
0 40

ob=(3)
fn=(4)
0 300
cob=(2)
cfn=(5) memcpy
calls=1 0
0 200

ob=(2)
fn=(5)
0 200

fn=(6) start_thread
0 7
cob=(4) /work/build/bench/kestrin_bench_v1_static
cfn=(7) own_thread
calls=1 0
0 30

ob=(4)
fn=(7)
0 30
"""


def dump(tmp_path, part, body, totals):
    path = tmp_path / f"callgrind.out.{part}"
    path.write_text(HEADER.format(part=part) + body + f"\ntotals: {totals}\n")
    return str(path)


def categories(entries):
    sums = {}
    for category, _, _, value in entries:
        sums[category] = sums.get(category, 0) + value
    return sums


def test_library_work_goes_to_its_nearest_caller_outside_the_libraries(tmp_path):
    paths = [dump(tmp_path, 1, FRAME, 697), dump(tmp_path, 2, FRAME, 697)]
    run = callgrind.summarise(paths, 2, OWN)
    frames = run["scopes"]["frames"]
    assert categories(frames["own"]) == {"engine": 100, "c_cpp": 267, "gl": 300, "own": 30}
    # malloc and its helper (60) are the engine's, memcpy (200) the driver's; start_thread has no
    # caller, so its own 7 stay with the C library.
    assert categories(frames["by_caller"]) == pytest.approx({"engine": 160, "gl": 500, "c_cpp": 7, "own": 30})
    assert run["total"] == 2 * 697
    assert ["engine", "libOgreMain.so.1.12.10", "Ogre::Node::addChild", pytest.approx(160)] in frames["by_caller"]


def test_a_library_function_called_from_two_sides_is_shared_as_the_calls_count():
    scope = callgrind.Scope()
    engine = ("/usr/lib/OGRE/libOgreMain.so", "Ogre::SceneNode::update")
    driver = ("/usr/lib/dri/swrast_dri.so", "draw")
    malloc = ("/usr/lib/libc.so.6", "malloc")
    scope.own_cost.update({engine: 10, driver: 10, malloc: 100})
    scope.edges.update({(engine, malloc): 75, (driver, malloc): 25, (malloc, malloc): 5})
    attributed = callgrind.by_nearest_caller(scope, OWN)
    assert attributed[engine] == pytest.approx(85)
    assert attributed[driver] == pytest.approx(35)
    assert malloc not in attributed


@pytest.mark.parametrize("frames, totals, message", [
    (3, 697, "the run drew 2 frames, not the 3 to count"),
    (2, 700, "the functions' costs add up to 1394, callgrind's totals to 1397"),
])
def test_a_run_that_does_not_add_up_is_refused(tmp_path, frames, totals, message):
    paths = [dump(tmp_path, 1, FRAME, 697), dump(tmp_path, 2, FRAME, totals)]
    with pytest.raises(InputError, match=message):
        callgrind.summarise(paths, frames, OWN)


@pytest.mark.parametrize("path, category", [
    ("/work/build/bench/kestrin_bench_v1_static", "own"),
    ("/usr/lib/x86_64-linux-gnu/OGRE/RenderSystem_GL.so.1.12.10", "engine"),
    ("/usr/lib/x86_64-linux-gnu/libOgreOverlay.so.1.12.10", "engine"),
    ("/usr/lib/x86_64-linux-gnu/libOIS-1.5.1.so", "input"),
    ("/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", "gl"),
    ("???", "gl"),
    ("/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", "c_cpp"),
    ("/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "c_cpp"),
    ("/usr/lib/x86_64-linux-gnu/libX11.so.6.4.0", "other"),
])
def test_objects_fall_in_their_category(path, category):
    assert callgrind.category(path, OWN) == category


def test_the_steady_frames_are_those_after_the_steady_start_counted_on_their_own_too(tmp_path):
    # Four frames, the first two heavier (a shader compiled): the steady scope holds frames 3 and
    # 4 alone, the frames scope still frames 2 to 4, and the total is not counted twice.
    heavy = FRAME.replace("fn=(4)\n0 300", "fn=(4)\n0 1300")
    paths = [dump(tmp_path, 1, heavy, 1697), dump(tmp_path, 2, heavy, 1697),
             dump(tmp_path, 3, FRAME, 697), dump(tmp_path, 4, FRAME, 697)]
    run = callgrind.summarise(paths, 4, OWN, steady_after=2)
    assert sum(e[3] for e in run["scopes"]["steady"]["own"]) == 2 * 697
    assert sum(e[3] for e in run["scopes"]["frames"]["own"]) == 1697 + 2 * 697
    assert run["total"] == 2 * 1697 + 2 * 697
    assert "steady" not in callgrind.summarise(paths, 4, OWN)["scopes"]
