"""--gate and its reference, checked by the runner before anything runs: the factor a number above
0, a reference to judge against, and --baseline not mixed with a row named."""

import pytest

from kestrin_runner.gate import check_gate, check_gate_reference
from kestrin_runner.options import UsageError


@pytest.mark.parametrize("factor, against, message", [
    ("1.05", "", "--gate needs a reference to judge against: --gate-against ROW (or --baseline REF)"),
    ("0", "v1_static", "--gate: the factor must be a number above 0, not '0'"),
    ("0.0e5", "v1_static", "the factor must be a number above 0"),
    ("-1", "v1_static", "the factor must be a number above 0"),
    ("fast", "v1_static", "the factor must be a number above 0"),
    ("1.05\n", "v1_static", "the factor must be a number above 0"),
    ("", "v1_static", "--gate-against ROW applies with --gate only"),
])
def test_check_gate_refuses_what_cannot_be_judged_before_anything_runs(factor, against, message):
    with pytest.raises(UsageError) as refused:
        check_gate(factor, against, "--gate-against ROW")
    assert message in str(refused.value)


def test_a_gate_on_the_baseline_alone_names_it_once():
    with pytest.raises(UsageError) as refused:
        check_gate("1.05", "", "--baseline REF")
    assert str(refused.value) == "--gate needs a reference to judge against: --baseline REF"


@pytest.mark.parametrize("factor", ["1.05", "2", ".5", "1e1", ""])
def test_check_gate_takes_a_number_above_0_or_no_gate(factor):
    check_gate(factor, "v1_static" if factor else "", "--gate-against ROW")


@pytest.mark.parametrize("factor, against, baseline, message", [
    ("1.05", "bare_static", "HEAD", "--gate-against and --baseline: with --baseline the gate judges each against"),
    ("1.05", "", "", "--gate needs a reference to judge against: --gate-against ROW"),
    ("", "bare_static", "HEAD", "--gate-against ROW applies with --gate only"),
])
def test_check_gate_reference_refuses_a_row_beside_the_baseline_and_no_reference(factor, against, baseline, message):
    with pytest.raises(UsageError) as refused:
        check_gate_reference(factor, against, baseline, "--gate-against ROW")
    assert message in str(refused.value)


def test_check_gate_reference_takes_the_baseline_alone():
    check_gate_reference("1.05", "", "HEAD", "--gate-against ROW")
