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
