"""The benchmark scripts' shared helpers (scripts/bench-common.sh), sourced by a small script of
the test's own: the option parser every command uses, the tools check and the round order."""

import os
import subprocess

import pytest

from conftest import SOURCE_DIR

SCRIPT = """set -euo pipefail
source_dir={source}
command_name=probe.sh
usage() {{ echo "usage: probe.sh [--rounds N]"; }}
source "$source_dir/scripts/bench-common.sh"
rounds=3 rows=(a b) sides=(50) quick=0 extra=() order=williams
spec=("--rounds count rounds min=1 env=PROBE_ROUNDS"
      "--rows list rows item=row values=a,b,c copies"
      "--sides counts sides min=1 max=1000"
      "--quick flag quick"
      "--row repeat extra"
      "--order choice order values=williams,random")
parse_options spec "$@"
{body}
"""
PRINT = 'echo "rounds=$rounds rows=${rows[*]} sides=${sides[*]} quick=$quick extra=${extra[*]}|order=$order"'


def probe(arguments, body=PRINT, environment=None):
    script = SCRIPT.format(source=SOURCE_DIR, body=body)
    return subprocess.run(["bash", "-c", script, "probe.sh", *arguments], capture_output=True, text=True,
                          env={**os.environ, **(environment or {})}, check=False, timeout=120)


@pytest.mark.parametrize("arguments, environment, printed", [
    ([], {}, "rounds=3 rows=a b sides=50 quick=0 extra=|order=williams"),
    (["--rounds", "07", "--rows", "c,a@2", "--quick", "--sides", "1,1000"], {},
     "rounds=7 rows=c a@2 sides=1 1000 quick=1 extra=|order=williams"),
    (["--row", "x|y z", "--row", "w", "--order", "random"], {}, "extra=x|y z w|order=random"),
    ([], {"PROBE_ROUNDS": "4"}, "rounds=4 "),
    (["--rounds", "6"], {"PROBE_ROUNDS": "4"}, "rounds=6 "),
])
def test_options_fill_their_variables(arguments, environment, printed):
    result = probe(arguments, environment=environment)
    assert result.returncode == 0, result.stderr
    assert printed in result.stdout


@pytest.mark.parametrize("arguments, environment, message", [
    (["--rounds", "0"], {}, "--rounds must be at least 1, not 0"),
    (["--rounds", "-1"], {}, "--rounds must be a whole number, not '-1'"),
    (["--rounds", "99999999999"], {}, "--rounds is too large"),
    (["--rounds"], {}, "--rounds needs a value"),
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
def test_a_bad_option_exits_2_naming_it_with_the_usage(arguments, environment, message):
    result = probe(arguments, environment=environment)
    assert result.returncode == 2
    assert f"probe.sh: {message}" in result.stderr
    assert "usage: probe.sh" in result.stderr


def test_help_prints_the_usage():
    result = probe(["--help"])
    assert (result.returncode, result.stdout) == (0, "usage: probe.sh [--rounds N]\n")


def test_every_missing_tool_is_named_with_its_package_before_anything_runs(tmp_path):
    fake = tmp_path / "matplotlib.py"
    fake.write_text("raise ImportError('not here')\n")
    body = 'require_tools bash=bash kestrin-no-such-tool=kestrin-tools "${analysis_tools[@]}"; echo ran'
    result = probe([], body=body, environment={"PYTHONPATH": str(tmp_path)})
    assert result.returncode == 2
    assert "ran" not in result.stdout
    assert "probe.sh: needs kestrin-no-such-tool (Debian package kestrin-tools), which is missing" in result.stderr
    assert "needs the Python module matplotlib of /usr/bin/python3 (Debian package python3-matplotlib)" in result.stderr
    assert "numpy" not in result.stderr and "needs bash" not in result.stderr


def test_round_order_gives_one_order_a_round_and_records_it(tmp_path):
    order = tmp_path / "order.json"
    body = f'round_order 5 williams 1 {order} r1 r2 r3 r4; printf "%s\\n" "${{round_orders[@]}}"'
    result = probe([], body=body)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 5 and lines[4] == lines[0]
    assert all(sorted(line.split()) == ["r1", "r2", "r3", "r4"] for line in lines)
    assert '"method": "williams"' in order.read_text()


def test_publish_file_leaves_the_whole_file_or_none(tmp_path):
    source = tmp_path / "source"
    source.write_text("whole\n")
    body = f'publish_file {source} {tmp_path}/copy && publish_file {source} {tmp_path}/missing/copy || echo refused'
    result = probe([], body=body)
    assert result.stdout == "refused\n"
    assert (tmp_path / "copy").read_text() == "whole\n"
    assert sorted(os.listdir(tmp_path)) == ["copy", "source"]


PIN = 'pin_to_cores; echo "threads=$LP_NUM_THREADS pin=${pin[*]}"'


@pytest.mark.parametrize("environment, printed, said", [
    ({"CORES": "0"}, "threads=1 pin=taskset -c 0", "pinned to CPUs 0 (1), llvmpipe threads: 1"),
    # A thread count of its own survives CORES: one thread against two on the same CPUs is an A/B.
    ({"CORES": "0", "LP_NUM_THREADS": "2"}, "threads=2 pin=taskset -c 0", "pinned to CPUs 0 (1), llvmpipe threads: 2"),
    ({"LP_NUM_THREADS": "3"}, "threads=3 pin=", ""),
])
def test_pin_to_cores_keeps_an_explicit_llvmpipe_thread_count(environment, printed, said):
    clean = {key: value for key, value in os.environ.items() if key not in ("CORES", "LP_NUM_THREADS")}
    result = subprocess.run(["bash", "-c", SCRIPT.format(source=SOURCE_DIR, body=PIN), "probe.sh"],
                            capture_output=True, text=True, env={**clean, **environment}, check=False, timeout=120)
    assert result.returncode == 0, result.stderr
    assert printed in result.stdout
    assert said in result.stderr


@pytest.mark.parametrize("factor, against, message", [
    ("1.05", "", "--gate needs a reference to judge against: --gate-against ROW"),
    ("0", "v1_static", "--gate: the factor must be a number above 0, not '0'"),
    ("0.0e5", "v1_static", "the factor must be a number above 0"),
    ("-1", "v1_static", "the factor must be a number above 0"),
    ("fast", "v1_static", "the factor must be a number above 0"),
    ("", "v1_static", "--gate-against ROW applies with --gate only"),
])
def test_check_gate_refuses_what_cannot_be_judged_before_anything_runs(factor, against, message):
    result = probe([], body=f'check_gate "{factor}" "{against}" "--gate-against ROW"; echo ran')
    assert result.returncode == 2 and "ran" not in result.stdout
    assert message in result.stderr


@pytest.mark.parametrize("factor", ["1.05", "2", ".5", "1e1"])
def test_check_gate_takes_a_number_above_0(factor):
    result = probe([], body=f'check_gate "{factor}" v1_static "--gate-against ROW"; echo ran')
    assert result.returncode == 0 and "ran" in result.stdout


def test_pin_to_cores_refuses_a_thread_count_that_is_no_number():
    result = probe([], body="pin_to_cores; echo ran", environment={"CORES": "0", "LP_NUM_THREADS": "two"})
    assert result.returncode == 2 and "LP_NUM_THREADS must be a whole number, not 'two'" in result.stderr
