"""The --gate checks of scripts/bench-common.sh (check_gate), sourced by a small script of the
test's own: the factor and its reference refused before anything runs. The rest of what the
benchmark commands share is the runner's now (test_runner_options.py)."""

import os
import subprocess

import pytest

from conftest import SOURCE_DIR

SCRIPT = """set -euo pipefail
source_dir={source}
command_name=probe.sh
usage() {{ echo "usage: probe.sh"; }}
source "$source_dir/scripts/bench-common.sh"
{body}
"""


def probe(body):
    script = SCRIPT.format(source=SOURCE_DIR, body=body)
    return subprocess.run(["bash", "-c", script, "probe.sh"], capture_output=True, text=True, check=False,
                          timeout=120)


@pytest.mark.parametrize("factor, against, message", [
    ("1.05", "", "--gate needs a reference to judge against: --gate-against ROW"),
    ("0", "v1_static", "--gate: the factor must be a number above 0, not '0'"),
    ("0.0e5", "v1_static", "the factor must be a number above 0"),
    ("-1", "v1_static", "the factor must be a number above 0"),
    ("fast", "v1_static", "the factor must be a number above 0"),
    ("", "v1_static", "--gate-against ROW applies with --gate only"),
])
def test_check_gate_refuses_what_cannot_be_judged_before_anything_runs(factor, against, message):
    result = probe(f'check_gate "{factor}" "{against}" "--gate-against ROW"; echo ran')
    assert result.returncode == 2 and "ran" not in result.stdout
    assert message in result.stderr


@pytest.mark.parametrize("factor", ["1.05", "2", ".5", "1e1"])
def test_check_gate_takes_a_number_above_0(factor):
    result = probe(f'check_gate "{factor}" v1_static "--gate-against ROW"; echo ran')
    assert result.returncode == 0 and "ran" in result.stdout
