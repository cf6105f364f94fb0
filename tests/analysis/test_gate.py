"""The gate's rule on known answers: ratios built from a mean log and a standard error, so that the
95 % interval and the one-sided bound the rule uses (at 1 - 4 % / k) are known by hand
(t(0.975, 7) = 2.364624, t(0.96, 7) = 2.046011, t(0.98, 7) = 2.516752, t(0.99, 7) = 2.997952),
counts with and without a repeat band, and every row the gate cannot judge."""

import math

import pytest

from kestrin_analysis import gate

T975, T96, T98, T99 = 2.364624, 2.046011, 2.516752, 2.997952


def ratio(row, value, error, rounds=8, **extra):
    """A paired ratio of 8 rounds with the standard error on the logs given."""
    half = T975 * error
    return gate.Ratio(row, value, value * math.exp(-half), value * math.exp(half), rounds, **extra)


@pytest.mark.parametrize("case, item, factor, tripped, bound", [
    ("slower by more than the factor, surely slower", ratio("a", 1.2, 0.05), 1.05, True, 1.2 * math.exp(-T96 * 0.05)),
    # The rule that waited for the lower bound to pass the factor let this one through.
    ("value > factor > lower bound > 1", ratio("a", 1.2, 0.05), 1.10, True, 1.2 * math.exp(-T96 * 0.05)),
    ("value > factor, lower bound below 1", ratio("a", 1.08, 0.05), 1.05, False, 1.08 * math.exp(-T96 * 0.05)),
    ("surely slower, by less than the factor", ratio("a", 1.04, 0.005), 1.05, False, 1.04 * math.exp(-T96 * 0.005)),
    ("faster", ratio("a", 0.8, 0.05), 1.05, False, 0.8 * math.exp(-T96 * 0.05)),
    # Welch's degrees of freedom between two runs: t(0.975, 4) = 2.776445, t(0.96, 4) = 2.332873.
    ("Welch's freedom", gate.Ratio("a", 1.2, 1.2 * math.exp(-2.776445 * 0.05), 1.2 * math.exp(2.776445 * 0.05), 3,
                                   freedom=4.0), 1.05, True, 1.2 * math.exp(-2.332873 * 0.05)),
])
def test_a_timed_row_is_slower_when_its_value_exceeds_the_factor_and_its_bound_lies_above_1(
        case, item, factor, tripped, bound):
    result = gate.judge([item], factor)
    (verdict,) = result.verdicts
    assert (verdict.judged, verdict.tripped) == (True, tripped), case
    assert verdict.bound == pytest.approx(bound, rel=1e-5), case
    assert result.exit_code == (gate.TRIPPED if tripped else gate.PASSED), case


def test_the_bound_widens_with_the_rows_judged_so_that_an_unchanged_build_trips_any_in_4_percent():
    # Two timed rows: each judged at 1 - 2 %; the row not judged does not count.
    items = [ratio("a", 1.2, 0.05), ratio("b", 1.0, 0.05), gate.Ratio("c", missing="NEW")]
    verdicts = gate.judge(items, 1.05).verdicts
    assert verdicts[0].bound == pytest.approx(1.2 * math.exp(-T98 * 0.05), rel=1e-5)
    four = gate.judge([ratio(name, 1.2, 0.05) for name in "abcd"], 1.05).verdicts
    assert four[0].bound == pytest.approx(1.2 * math.exp(-T99 * 0.05), rel=1e-5)


@pytest.mark.parametrize("case, item, reason", [
    ("too few rounds", ratio("a", 10.0, 0.01, rounds=2), "too few rounds for a verdict"),
    ("one round", gate.Ratio("a", 10.0, None, None, 1), "no interval (one round)"),
    ("on one side only", gate.Ratio("a", missing="NEW"), "only one side has it (NEW lacks it)"),
    ("a failed run", ratio("a", 1.0, 0.05, failed=["a failed in round 3"]), "a failed run: a failed in round 3"),
    ("no figure, with the caller's reason", gate.Ratio("a", no_figure="no reference row"), "no reference row"),
    ("a count on one side only", gate.Count("a", missing="the baseline"), "the baseline lacks it"),
    ("a count of nothing", gate.Count("a", 0.0), "no figure to judge"),
])
def test_a_row_without_a_verdict_is_not_judged_and_the_gate_cannot_pass(case, item, reason):
    result = gate.judge([item, ratio("b", 1.0, 0.05)], 1.05)
    assert not result.verdicts[0].judged and not result.verdicts[0].tripped, case
    assert reason in result.verdicts[0].reason, case
    assert result.exit_code == gate.NOT_JUDGED
    assert result.not_judged == ["a"]
    assert any("a: NOT JUDGED" in line and reason in line for line in result.lines())


@pytest.mark.parametrize("items, code", [
    ([ratio("a", 1.0, 0.05), ratio("b", 1.02, 0.05)], gate.PASSED),
    ([ratio("a", 1.3, 0.02), gate.Ratio("b", missing="NEW")], gate.TRIPPED),
    ([ratio("a", 1.0, 0.05), gate.Ratio("b", missing="NEW")], gate.NOT_JUDGED),
    ([], gate.NOT_JUDGED),
])
def test_exit_codes_a_slower_row_before_one_not_judged_and_nothing_judged_never_passes(items, code):
    assert gate.judge(items, 1.05).exit_code == code


@pytest.mark.parametrize("count, factor, tripped", [
    (gate.Count("a", 1.10, 0.003), 1.05, True),
    (gate.Count("a", 1.10), 1.05, True),
    (gate.Count("a", 1.04, 0.003), 1.05, False),
    # Above a factor within the repeat band: how far a count moves by itself.
    (gate.Count("a", 1.002, 0.003), 1.001, False),
    (gate.Count("a", 1.004, 0.003), 1.001, True),
])
def test_a_counted_row_is_slower_when_it_grew_by_more_than_the_factor_and_its_repeat_band(count, factor, tripped):
    (verdict,) = gate.judge([count], factor).verdicts
    assert verdict.judged and verdict.tripped == tripped


@pytest.mark.parametrize("text, value", [("1.05", 1.05), ("2", 2.0), ("0", None), ("-1", None), ("fast", None),
                                         ("nan", None), ("inf", None), ("", None)])
def test_the_factor_is_a_number_above_0(text, value):
    if value is None:
        with pytest.raises(gate.FactorError, match="a number above 0"):
            gate.factor_of(text)
    else:
        assert gate.factor_of(text) == value


def test_the_json_holds_every_verdict():
    data = gate.judge([ratio("a", 1.2, 0.05), gate.Ratio("b", missing="NEW")], 1.05).json()
    assert (data["exit_code"], data["tripped"], data["not_judged"]) == (1, ["a"], ["b"])
    assert [row["row"] for row in data["rows"]] == ["a", "b"] and data["factor"] == 1.05
