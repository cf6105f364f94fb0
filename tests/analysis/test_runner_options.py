"""What every benchmark command of the runner shares, called as a command calls it: the option
table (Command.parse), the tools check, the pinning to CORES, the round order and the files
published whole."""

import os

import pytest

from kestrin_runner import cpus, folders, timed, tools
from kestrin_runner.command import Command
from kestrin_runner.options import Option

USAGE = "usage: probe.sh [--rounds N]\n"
TABLE = (
    Option("--rounds", "count", 3, minimum=1, env="PROBE_ROUNDS"),
    Option("--rows", "list", ["a", "b"], values=("a", "b", "c"), item="row", copies=True),
    Option("--sides", "counts", [50], minimum=1, maximum=1000),
    Option("--quick", "flag", False),
    Option("--row", "repeat"),
    Option("--order", "choice", "williams", values=("williams", "random")),
)


def probe(environment=None):
    return Command("probe.sh", USAGE, environ=dict(environment or {}))


def parse(arguments, environment=None):
    return probe(environment).parse(TABLE, arguments)


@pytest.mark.parametrize("arguments, environment, parsed", [
    ([], {}, {"rounds": 3, "rows": ["a", "b"], "sides": [50], "quick": False, "row": [], "order": "williams"}),
    (["--rounds", "07", "--rows", "c,a@2", "--quick", "--sides", "1,1000"], {},
     {"rounds": 7, "rows": ["c", "a@2"], "sides": [1, 1000], "quick": True, "row": [], "order": "williams"}),
    (["--row", "x|y z", "--row", "w", "--order", "random"], {}, {"row": ["x|y z", "w"], "order": "random"}),
    ([], {"PROBE_ROUNDS": "4"}, {"rounds": 4}),
    (["--rounds", "6"], {"PROBE_ROUNDS": "4"}, {"rounds": 6}),
])
def test_options_fill_their_values(arguments, environment, parsed):
    values = parse(arguments, environment)
    assert {name: values[name] for name in parsed} == parsed
    assert values.given == {name for name in arguments if name.startswith("--")}


@pytest.mark.parametrize("arguments, environment, message", [
    (["--rounds", "0"], {}, "--rounds must be at least 1, not 0"),
    (["--rounds", "-1"], {}, "--rounds must be a whole number, not '-1'"),
    (["--rounds", "99999999999"], {}, "--rounds is too large"),
    (["--rounds"], {}, "--rounds needs a value"),
    (["--rounds", "5\n"], {}, "--rounds must be a whole number, not '5\n'"),
    ([], {"PROBE_ROUNDS": "many"}, "PROBE_ROUNDS must be a whole number, not 'many'"),
    (["--rows", "a,d"], {}, "--rows: unknown row 'd' (rows: a,b,c)"),
    (["--rows", "a@1"], {}, "--rows: unknown row 'a@1'"),
    (["--rows", "b,a,b"], {}, "--rows: row 'b' named twice"),
    (["--rows", ""], {}, "--rows names no row"),
    (["--rows", "a,,b"], {}, "--rows: an empty row in 'a,,b'"),
    (["--sides", "50,1001"], {}, "--sides must be at most 1000, not 1001"),
    (["--sides", "50,050"], {}, "--sides: value '50' named twice"),
    (["--order", "shuffled"], {}, "--order must be one of williams,random, not 'shuffled'"),
    (["--speed", "2"], {}, "unknown option '--speed'"),
])
def test_a_bad_option_exits_2_naming_it_with_the_usage(capsys, arguments, environment, message):
    with pytest.raises(SystemExit) as ending:
        parse(arguments, environment)
    error = capsys.readouterr().err
    assert ending.value.code == 2
    assert f"probe.sh: {message}" in error
    assert USAGE in error


def test_help_prints_the_usage(capsys):
    with pytest.raises(SystemExit) as ending:
        parse(["--rounds", "2", "--help"])
    assert (ending.value.code, capsys.readouterr().out) == (0, USAGE)


def test_every_missing_tool_is_named_with_its_package_before_anything_runs(tmp_path, monkeypatch, capsys):
    (tmp_path / "matplotlib.py").write_text("raise ImportError('not here')\n")
    monkeypatch.setenv("PYTHONPATH", str(tmp_path))
    with pytest.raises(SystemExit) as ending:
        tools.require_tools(probe(), [("bash", "bash"), ("kestrin-no-such-tool", "kestrin-tools"),
                                      *tools.ANALYSIS_TOOLS])
    error = capsys.readouterr().err
    assert ending.value.code == 2
    assert "probe.sh: needs kestrin-no-such-tool (Debian package kestrin-tools), which is missing" in error
    assert "needs the Python module matplotlib of /usr/bin/python3 (Debian package python3-matplotlib)" in error
    assert "numpy" not in error and "needs bash" not in error


def test_round_order_gives_one_order_a_round_and_records_it(tmp_path):
    order = tmp_path / "order.json"
    rounds = timed.round_orders(probe(), 5, "williams", 1, order, ["r1", "r2", "r3", "r4"])
    assert len(rounds) == 5 and rounds[4] == rounds[0]
    assert all(sorted(items) == ["r1", "r2", "r3", "r4"] for items in rounds)
    assert '"method": "williams"' in order.read_text()


def test_publish_file_leaves_the_whole_file_or_none(tmp_path):
    source = tmp_path / "source"
    source.write_text("whole\n")
    assert folders.publish_file(source, tmp_path / "copy")
    assert not folders.publish_file(source, tmp_path / "missing" / "copy")
    assert (tmp_path / "copy").read_text() == "whole\n"
    assert sorted(os.listdir(tmp_path)) == ["copy", "source"]


CPU = min(os.sched_getaffinity(0))


@pytest.mark.parametrize("environment, threads, prefix, said", [
    ({"CORES": f"{CPU}"}, "1", ["taskset", "-c", f"{CPU}"], f"pinned to CPUs {CPU} (1), llvmpipe threads: 1"),
    # A thread count of its own survives CORES: one thread against two on the same CPUs is an A/B.
    ({"CORES": f"{CPU}", "LP_NUM_THREADS": "2"}, "2", ["taskset", "-c", f"{CPU}"],
     f"pinned to CPUs {CPU} (1), llvmpipe threads: 2"),
    ({"LP_NUM_THREADS": "3"}, "3", [], ""),
])
def test_pin_to_cores_keeps_an_explicit_llvmpipe_thread_count(capsys, environment, threads, prefix, said):
    environ = dict(environment)
    assert cpus.pin_to_cores(environ) == prefix
    assert environ["LP_NUM_THREADS"] == threads
    assert said in capsys.readouterr().err


@pytest.mark.parametrize("threads", ["two", "2\n"])
def test_pin_to_cores_refuses_a_thread_count_that_is_no_number(capsys, threads):
    command = probe({"CORES": f"{CPU}", "LP_NUM_THREADS": threads})
    with pytest.raises(SystemExit) as ending:
        command.checked(cpus.pin_to_cores, command.environ)
    assert ending.value.code == 2
    assert f"probe.sh: LP_NUM_THREADS must be a whole number, not '{threads}'" in capsys.readouterr().err
