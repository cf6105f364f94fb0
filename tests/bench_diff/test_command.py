"""scripts/bench-diff.sh as a user starts it, in a session of its own, on small made-up folders:
where the analysis would wait for ever it ends naming the file, and no process of it outlives the
command, whether it ends by itself or is killed."""

import json
import os
import signal
import subprocess
import time

import pytest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Far above what bench-diff.sh takes on such folders on a loaded 2-CPU machine.
LIMIT_S = 60


def compare_folder(folder):
    """A compare's folder of one row over three rounds."""
    records = [{"variant": "v1_static", "tuning": None, "label": "v1_static", "round": r,
                "frame_trace_ms": [9.0 + r / 10, 9.1, 9.2], "frames": {"measured": 3},
                "load_average": {"start": 1.0, "end": 1.0}} for r in (1, 2, 3)]
    folder.mkdir()
    (folder / "results.json").write_text(json.dumps({
        "machine": {"online_cpus": 2}, "settings": {"rounds": 3, "frames": 3, "warmup": 1},
        "rows": [{"row": "v1_static", "variant": "v1_static", "label": "v1_static"}], "failures": [],
        "records": records}))
    return folder


def start(output, *arguments):
    """Its output goes to files: a pipe that a process left running holds open would never end."""
    with open(output / "stdout", "w") as out, open(output / "stderr", "w") as error:
        return subprocess.Popen([os.path.join(SOURCE_DIR, "scripts", "bench-diff.sh"), *map(str, arguments)],
                                stdout=out, stderr=error, start_new_session=True)


def group_alive(group):
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    return True


def poll(condition, what):
    deadline = time.monotonic() + LIMIT_S
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"waited {LIMIT_S} s for {what}")
        time.sleep(0.05)


@pytest.fixture
def group_cleanup():
    groups = []
    yield groups
    for group in groups:
        if group_alive(group):
            os.killpg(group, signal.SIGKILL)


def test_a_fifo_as_results_json_exits_2_naming_it_and_leaves_nothing_running(tmp_path, group_cleanup):
    old = compare_folder(tmp_path / "old")
    new = tmp_path / "new"
    new.mkdir()
    os.mkfifo(new / "results.json")
    process = start(tmp_path, old, new, "--out", tmp_path / "out")
    group_cleanup.append(process.pid)
    try:
        process.wait(timeout=LIMIT_S)
    except subprocess.TimeoutExpired:
        # As a user would: the command alone; its group must end with it.
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=LIMIT_S)
        left = group_alive(process.pid)
        pytest.fail(f"bench-diff.sh did not end within {LIMIT_S} s on a FIFO; killed, it left "
                    f"{'a process' if left else 'nothing'} running")
    error = (tmp_path / "stderr").read_text()
    assert process.returncode == 2, error
    assert f"{new}/results.json: is a FIFO" in error, error
    assert not group_alive(process.pid), "a process of bench-diff.sh outlived it"
    assert not os.path.exists(tmp_path / "out")


def test_killed_while_it_compares_it_leaves_nothing_running(tmp_path, group_cleanup):
    old, new = compare_folder(tmp_path / "old"), compare_folder(tmp_path / "new")
    process = start(tmp_path, old, new, "--out", tmp_path / "out")
    group_cleanup.append(process.pid)

    def comparing():
        for name in os.listdir("/proc"):
            try:
                if os.getpgid(int(name)) == process.pid:
                    with open(f"/proc/{name}/cmdline", "rb") as file:
                        if b"kestrin-analysis\0diff" in file.read():
                            return True
            except (ValueError, OSError):
                continue
        return process.poll() is not None

    poll(comparing, "the analysis to start comparing")
    assert process.poll() is None, "bench-diff.sh ended before it could be killed"
    process.send_signal(signal.SIGTERM)
    process.wait(timeout=LIMIT_S)
    assert not group_alive(process.pid), "a process of bench-diff.sh outlived it"
