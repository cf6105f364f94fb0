"""kestrin-analysis baseline as the benchmark commands run it (--baseline REF): a commit built in a
worktree of its own, cached and reused, a build folder taken as it is, and every REF it cannot use
refused with exit 2 naming it, leaving nothing behind and the checkout's own build untouched. The
repository is a small one of the test's, whose build stands in for the benchmark programs."""

import os
import subprocess

import pytest

from conftest import SOURCE_DIR

ANALYSIS = os.path.join(SOURCE_DIR, "analysis", "kestrin-analysis")

# A project whose benchmark target makes what a build of Kestrin holds: bench/ and a stage.
GOOD_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(tiny NONE)
add_custom_target(kestrin_benchmarks ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory bench stage/media
    COMMAND ${CMAKE_COMMAND} -E touch stage/plugins.cfg stage/ogre.cfg stage/resources.cfg
    COMMAND ${CMAKE_COMMAND} -E touch bench/built-once-${STAMP}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
"""
BROKEN_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(tiny NONE)
add_custom_target(kestrin_benchmarks ALL COMMAND sh -c "echo 'the compiler says no, on purpose'; exit 1")
"""


def git(repo, *arguments):
    return subprocess.run(["git", "-C", str(repo), *arguments], check=True, capture_output=True, text=True).stdout.strip()


@pytest.fixture
def repo(tmp_path):
    """A repository with a commit that builds (tag good) and one that does not (tag broken), and
    an own build of the checkout that must stay as it is."""
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q", "-b", "main")
    git(repo, "config", "user.email", "test@example.org")
    git(repo, "config", "user.name", "test")
    (repo / ".gitignore").write_text("build/\nbuild-*/\n")
    (repo / "CMakeLists.txt").write_text(GOOD_PROJECT)
    git(repo, "add", ".")
    git(repo, "commit", "-q", "-m", "builds")
    git(repo, "tag", "good")
    (repo / "CMakeLists.txt").write_text(BROKEN_PROJECT)
    git(repo, "commit", "-q", "-am", "does not build")
    git(repo, "tag", "broken")
    (repo / "build").mkdir()
    (repo / "build" / "own-build-marker").write_text("the checkout's own build\n")
    return repo


def baseline(repo, ref):
    return subprocess.run([ANALYSIS, "baseline", f"--ref={ref}", "--source-dir", str(repo), "--command-name", "bench.sh"],
                          capture_output=True, text=True, check=False)


def leftovers(repo):
    """What a refused REF must not leave: a cache folder or a worktree registered with git."""
    return {"cache": (repo / "build-baselines").exists(),
            "worktrees": git(repo, "worktree", "list", "--porcelain").count("worktree ") - 1}


def test_a_commit_is_built_in_its_own_worktree_once_and_reused(repo):
    commit = git(repo, "rev-parse", "good")
    first = baseline(repo, "good")
    assert first.returncode == 0, first.stderr
    assert first.stdout == f"{commit}\t{repo}/build-baselines/{commit}/build\n"
    assert "building" in first.stderr and "kept for the next run" in first.stderr
    build = repo / "build-baselines" / commit / "build"
    assert (build / "stage" / "plugins.cfg").exists()
    # The worktree is the commit's, apart from the checkout.
    assert git(build.parent, "rev-parse", "HEAD") == commit
    assert (repo / "CMakeLists.txt").read_text() == BROKEN_PROJECT

    second = baseline(repo, commit[:10])
    assert second.returncode == 0, second.stderr
    assert second.stdout == first.stdout
    assert "reusing the build of" in second.stderr
    assert (repo / "build" / "own-build-marker").read_text() == "the checkout's own build\n"
    assert git(repo, "status", "--porcelain") == ""


def test_a_folder_holding_a_build_is_taken_as_it_is(repo, tmp_path):
    built = baseline(repo, "good")
    folder = built.stdout.split("\t")[1].strip()
    taken = baseline(repo, folder)
    assert taken.returncode == 0, taken.stderr
    assert taken.stdout.endswith(f"\t{folder}\n")
    assert "as it is" in taken.stderr


@pytest.mark.parametrize("ref, message", [
    ("no-such-branch", "--baseline 'no-such-branch' names no commit of this repository and no build folder"),
    ("0123456789abcdef0123456789abcdef01234567", "names no commit of this repository"),
    ("--output=/tmp/x", "names no commit of this repository"),
    ("HEAD:CMakeLists.txt", "names no commit of this repository"),
    ("", "--baseline needs a commit, branch, tag or build folder"),
    ("EMPTY_FOLDER", "is a folder but holds no build"),
])
def test_a_ref_that_names_no_commit_or_build_exits_2_naming_it_and_leaves_nothing(repo, tmp_path, ref, message):
    if ref == "EMPTY_FOLDER":
        ref = str(tmp_path / "empty")
        os.mkdir(ref)
    refused = baseline(repo, ref)
    assert refused.returncode == 2, refused.stdout + refused.stderr
    assert refused.stdout == ""
    assert refused.stderr.startswith("bench.sh: ")
    assert message in refused.stderr
    assert leftovers(repo) == {"cache": False, "worktrees": 0}


def test_a_baseline_that_fails_to_build_exits_2_with_its_log_and_leaves_nothing(repo):
    refused = baseline(repo, "broken")
    assert refused.returncode == 2, refused.stderr
    assert "the build of" in refused.stderr and "failed; the last lines of its log" in refused.stderr
    assert "the compiler says no, on purpose" in refused.stderr
    assert leftovers(repo) == {"cache": False, "worktrees": 0}
    assert (repo / "build" / "own-build-marker").read_text() == "the checkout's own build\n"


def test_a_worktree_that_cannot_be_made_exits_2_naming_where(repo):
    # The cache's place is taken by a file: no worktree can go there.
    (repo / "build-baselines").write_text("not a folder\n")
    refused = baseline(repo, "good")
    assert refused.returncode == 2, refused.stderr
    assert "cannot make the baseline cache" in refused.stderr and "build-baselines" in refused.stderr
    assert (repo / "build-baselines").read_text() == "not a folder\n"


def test_a_build_cut_short_earlier_is_made_again_not_reused(repo):
    commit = git(repo, "rev-parse", "good")
    stale = repo / "build-baselines" / commit / "build" / "stage"
    stale.mkdir(parents=True)
    (stale / "plugins.cfg").write_text("half a build\n")
    built = baseline(repo, "good")
    assert built.returncode == 0, built.stderr
    assert "building" in built.stderr
    assert (stale / "plugins.cfg").read_text() == ""


# What the commands make of a baseline's rows: the compare's paired ratio and the gate's verdicts.

def timed_records(slower=1.0, rounds=8, rows=("v1_static", "bare_static"), without=()):
    """Rows of NEW and of the baseline over ROUNDS rounds, every round's machine state shared by
    both builds' processes (a round 1.5 times slower than the next), NEW's rows SLOWER times the
    baseline's."""
    import numpy as np
    generator = np.random.default_rng(7)
    records = []
    for r in range(1, rounds + 1):
        machine = 1.5 ** (r % 2) * np.exp(generator.normal(0, 0.2))
        for name in rows:
            for build, factor in (("", slower), ("@baseline", 1.0)):
                if name + build in without:
                    continue
                frames = [10 * machine * factor * np.exp(generator.normal(0, 0.01)) for _ in range(10)]
                records.append({"variant": name, "tuning": None, "label": name, "row": name + build, "round": r,
                                "frame_trace_ms": frames, "startup_ms": {"exec_to_first_frame": 200.0},
                                "load_average": {"start": 1.0, "end": 1.0}, "cpus": 2, "pinned_to": "0-1",
                                "roll_baseline": {"kind": "none"}})
    names = [n + b for n in rows for b in ("", "@baseline")]
    facts = {"machine": {"date": "d", "online_cpus": 2, "cpu_model": "c", "git_commit": "abc", "cpus": 2,
                         "pinned_to": "0-1", "llvmpipe_threads": 2, "gl_renderer": "llvmpipe",
                         "render_system": "GL", "engine_version": "1.12", "kernel": "k"},
             "settings": {"rows": names, "rounds": rounds, "frames": 10, "warmup": 1,
                          "baseline_ref": "main", "baseline_commit": "def", "baseline_build": "/b"},
             "failures": []}
    return records, facts


def test_each_row_is_set_against_its_baseline_round_by_round():
    from kestrin_analysis import compare
    records, facts = timed_records(slower=1.1)
    results = compare.analyse(records, facts)
    rows = {row["row"]: row for row in results["rows"]}
    against = rows["v1_static"]["baseline"]
    assert against["row"] == "v1_static@baseline"
    # Paired per round, the machine's 50 % swings cancel: 1.1 with a narrow interval.
    assert against["frame_ratio"]["value"] == pytest.approx(1.1, rel=0.01)
    assert against["frame_ratio"]["ci95"][1] / against["frame_ratio"]["ci95"][0] < 1.03
    assert rows["v1_static@baseline"]["bare_engine"]["row"] == "bare_static@baseline"
    assert "baseline" not in rows["v1_static@baseline"]
    table = compare.markdown(results)
    assert "NEW: commit abc; baseline (rows ROW@baseline): --baseline main, commit def" in table
    assert "Frame / baseline" in table


@pytest.mark.parametrize("slower, without, code, named", [
    (1.0, (), 0, None),
    (1.1, (), 1, "v1_static"),
    (1.0, ("bare_static@baseline",), 3, "bare_static"),
])
def test_the_gate_judges_every_row_against_its_baseline(tmp_path, slower, without, code, named):
    import json
    from kestrin_analysis import compare
    records, facts = timed_records(slower=slower, without=without)
    path = tmp_path / "results.json"
    path.write_text(json.dumps(compare.analyse(records, facts)))
    judged = subprocess.run([ANALYSIS, "gate", str(path), "--factor", "1.05", "--baseline"],
                            capture_output=True, text=True, check=False)
    assert judged.returncode == code, judged.stdout + judged.stderr
    if named:
        assert named in judged.stdout


@pytest.mark.parametrize("ratio, band, status, code", [
    (1.0, 0.001, "counted", 0),
    (1.08, 0.001, "counted", 1),
    (1.08, 0.2, "counted", 0),
    (1.0, None, "failed", 3),
])
def test_the_gate_judges_counted_rows_against_their_baseline_and_its_repeat(ratio, band, status, code):
    from kestrin_analysis import gate, gate_folders
    scope = {"ratio": ratio, "band": band}
    row = {"row": "v1_static", "status": status}
    if status == "counted":
        row["baseline"] = {"per_frame": scope, "startup": {"ratio": 1.0, "band": band}}
    results = {"rows": [row, {"row": "v1_static@baseline", "status": "counted"}], "repeats": []}
    items = gate_folders.items_of("results.json", {"kind": "counts", "schema_version": 1, **results}, None, True)
    assert [item.row for item in items] == ["v1_static per frame", "v1_static start-up"]
    assert gate.judge(items, 1.05).exit_code == code
