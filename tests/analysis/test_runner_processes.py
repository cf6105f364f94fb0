"""The runner's hold on CPUs and processes: the CPUs a command may use (CORES within this
process's affinity), the pairs the instruction counts run on, and the process groups it starts,
ended by a signal to the runner and whatever is left in them ended when their leader is waited for."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import SOURCE_DIR
from kestrin_runner import cpus, processes
from kestrin_runner.options import UsageError

# Far above what starting a shell and a sleep takes on a loaded 2-CPU machine.
LIMIT_S = 60


@pytest.fixture
def one_cpu():
    """This thread's affinity narrowed to one CPU for the test, then given back."""
    before = os.sched_getaffinity(0)
    cpu = min(before)
    os.sched_setaffinity(0, {cpu})
    yield cpu
    os.sched_setaffinity(0, before)


@pytest.mark.parametrize("cores, expected", [
    (None, "affinity"),
    ("{cpu}", ["{cpu}"]),
    ("{cpu},{cpu}-{cpu}", ["{cpu}"]),
])
def test_given_cpus_are_cores_within_the_affinity_or_the_affinity(one_cpu, cores, expected):
    environ = {} if cores is None else {"CORES": cores.format(cpu=one_cpu)}
    given, how = cpus.given_cpus(environ)
    assert given == [one_cpu]
    assert how == ("this process's affinity" if expected == "affinity" else "CORES")


@pytest.mark.parametrize("cores, message", [
    ("{cpu},{other}", "CPUs {other} are not among the CPUs this process may use ({cpu})"),
    ("{other}-{further}", "CPUs {other},{further} are not among the CPUs this process may use ({cpu})"),
    ("a", "it must list CPUs of this machine, such as 0,1 or 2-5"),
    ("{cpu},", "it must list CPUs"),
    ("{cpu},,{cpu}", "it must list CPUs"),
    ("3-1", "it must list CPUs"),
    ("-1", "it must list CPUs"),
    (" {cpu}", "it must list CPUs"),
    ("{cpu}\n", "it must list CPUs"),
    ("\u0661", "it must list CPUs"),
    # A range no machine has is refused at once, not expanded CPU by CPU.
    ("0-99999999999", "it must list CPUs"),
    ("9000", "it must list CPUs"),
])
def test_cores_outside_the_affinity_or_no_list_of_cpus_are_refused(one_cpu, cores, message):
    numbers = {"cpu": one_cpu, "other": one_cpu + 1, "further": one_cpu + 2}
    with pytest.raises(UsageError) as refused:
        cpus.given_cpus({"CORES": cores.format(**numbers)})
    assert f"cannot pin to CORES='{cores.format(**numbers)}'" in str(refused.value)
    assert message.format(**numbers) in str(refused.value)


@pytest.mark.parametrize("given, pairs, unused", [
    ([0, 1, 2, 3, 4], ["0,1", "2,3"], 4),
    ([3, 5], ["3,5"], None),
    ([2, 4, 6, 8, 10, 12], ["2,4", "6,8", "10,12"], None),
    ([7], [], 7),
])
def test_cpu_pairs_pair_the_cpus_in_order_and_leave_an_odd_one_unused(given, pairs, unused):
    paired = cpus.CpuPairs(given)
    assert (paired.pairs, paired.unused) == (pairs, unused)


def test_a_pair_taken_is_no_other_runs_until_it_is_given_back():
    paired = cpus.CpuPairs([0, 1, 2, 3, 4, 5])
    first, second = paired.take(), paired.take()
    assert (first, second) == ("0,1", "2,3")
    paired.give_back(first)
    assert [paired.take(), paired.take()] == ["0,1", "4,5"]
    with pytest.raises(IndexError):
        paired.take()
    paired.give_back(second)
    assert paired.take() == "2,3"


def group_members(group):
    """The processes of a group that still run (not yet collected ones excepted)."""
    members = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{name}/stat", encoding="ascii", errors="replace") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] not in "ZX":
            members.append(int(name))
    return members


def test_a_grandchild_left_in_the_group_is_ended_when_its_leader_is_waited_for():
    process = processes.Process(["sh", "-c", "sleep 300 & echo $!"], stdout=subprocess.PIPE, text=True)
    grandchild = int(process.popen.stdout.readline())
    assert os.getpgid(process.pid) == process.pid != os.getpgrp()
    assert os.getpgid(grandchild) == process.pid
    assert process.wait(timeout=LIMIT_S) == 0
    process.popen.stdout.close()
    deadline = time.monotonic() + LIMIT_S
    while group_members(process.pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert group_members(process.pid) == [], "the sleep its leader left behind still runs"


# A runner that starts a child group (a shell with a sleep of its own in it), says so, waits for
# it and ends as a command does after a signal: the child's code, then its own.
RUNNER = textwrap.dedent("""
    import sys
    sys.path.insert(0, {analysis!r})
    from kestrin_runner import processes
    from kestrin_runner.stops import STOPS
    STOPS.catch()
    child = processes.Process(["sh", "-c", "sleep 300 & echo $!; wait"], stdout=processes.subprocess.PIPE,
                              text=True)
    print(child.pid, child.popen.stdout.readline().strip(), flush=True)
    code = child.wait()
    print(code, STOPS.name, flush=True)
    sys.exit(STOPS.code)
""")


@pytest.mark.parametrize("number, code, name", [
    (signal.SIGINT, 130, "Ctrl-C"),
    (signal.SIGTERM, 143, "SIGTERM"),
    (signal.SIGHUP, 129, "SIGHUP"),
])
def test_a_signal_to_the_runner_alone_ends_every_group_it_started_and_its_code_is_the_signals(number, code, name):
    runner = subprocess.Popen([sys.executable, "-c", RUNNER.format(analysis=os.path.join(SOURCE_DIR, "analysis"))],
                              stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        group, grandchild = map(int, runner.stdout.readline().split())
        assert os.getpgid(grandchild) == group != os.getpgid(runner.pid)
        runner.send_signal(number)
        output, _ = runner.communicate(timeout=LIMIT_S)
    finally:
        if runner.poll() is None:
            os.killpg(runner.pid, signal.SIGKILL)
            runner.wait()
    # The shell's own code: ended by SIGTERM, whichever signal the runner had.
    assert (output.split(), runner.returncode) == (["143", *name.split()], code)
    assert group_members(group) == [], "a process of the child's group outlived the runner"
