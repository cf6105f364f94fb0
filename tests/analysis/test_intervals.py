import math

import numpy as np
import pytest

from kestrin_analysis import intervals

DIGITS = 3


def rounds_of(values):
    """round -> frames, from one list of frames per round."""
    return {number: list(frames) for number, frames in enumerate(values, 1)}


def test_geometric_mean_and_t_interval_on_the_logs_known_answer():
    estimate = intervals.log_t_interval([math.exp(0.1), math.exp(0.2), math.exp(0.3)])
    half = 4.302652729911275 * 0.1 / math.sqrt(3)     # t(0.975, 2 df) * sd / sqrt(n)
    assert estimate.value == pytest.approx(math.exp(0.2))
    assert (estimate.low, estimate.high) == pytest.approx((math.exp(0.2 - half), math.exp(0.2 + half)))


@pytest.mark.parametrize("name, numerator, denominator, value, low, high, verdict", [
    ("identical rows", [[7, 8, 9]] * 3, [[7, 8, 9]] * 3, 1.0, 1.0, 1.0, False),
    ("a known 10 % slowdown", [[11, 12.1]] * 4, [[10, 11]] * 4, 1.1, 1.1, 1.1, True),
    ("rounds that disagree", [[10], [12], [9]], [[10], [10], [10]], (10 * 12 * 9) ** (1 / 3) / 10, None, None, False),
])
def test_paired_ratio_known_answers(name, numerator, denominator, value, low, high, verdict):
    estimate = intervals.paired_ratio(rounds_of(numerator), rounds_of(denominator))
    assert estimate.value == pytest.approx(value)
    if low is not None:
        assert (estimate.low, estimate.high) == pytest.approx((low, high))
    assert estimate.distinguishable(DIGITS) is verdict


def test_a_ratio_pairs_the_rounds_both_rows_ran_in():
    numerator = {1: [10.0], 2: [20.0], 3: [11.0], 4: [12.0]}
    denominator = {1: [10.0], 3: [10.0], 4: [10.0]}
    estimate = intervals.paired_ratio(numerator, denominator)
    assert estimate.rounds == 3
    assert estimate.value == pytest.approx((1.0 * 1.1 * 1.2) ** (1 / 3))
    with pytest.raises(ValueError, match="share no round"):
        intervals.paired_ratio({1: [1.0]}, {2: [1.0]})


@pytest.mark.parametrize("rounds, has_interval, reason", [
    (1, False, intervals.ONE_ROUND),
    (2, True, intervals.TOO_FEW_ROUNDS),
    (3, True, None),
])
def test_below_three_rounds_there_is_no_verdict(rounds, has_interval, reason):
    estimate = intervals.paired_ratio(rounds_of([[12.0 + r] for r in range(rounds)]),
                                      rounds_of([[10.0]] * rounds))
    assert (estimate.low is not None) == has_interval
    assert estimate.reason == reason
    assert (estimate.distinguishable(DIGITS) is None) == (reason is not None)


def test_a_ratio_is_judged_on_its_bounds_as_written():
    assert intervals.Estimate(1.01, 1.0004, 1.02, 5).distinguishable(DIGITS) is False
    assert intervals.Estimate(1.01, 1.0006, 1.02, 5).distinguishable(DIGITS) is True


def alternating(first_ms, second_ms, frames, numerator_first):
    return [first_ms if numerator_first(i) else second_ms for i in range(frames)]


def test_positional_ratio_compares_first_with_first_and_second_with_second():
    # The roll goes first in odd frames; first loops cost 8 ms plain, second 3 ms, the roll 1.5x.
    roll_first = lambda i: i % 2 == 1  # noqa: E731
    roll = [alternating(12.0, 4.5, 30, roll_first)] * 3
    plain = [alternating(3.0, 8.0, 30, roll_first)] * 3
    estimate = intervals.positional_ratio(rounds_of(roll), rounds_of(plain), roll_first)
    assert estimate.value == pytest.approx(1.5)
    assert estimate.distinguishable(DIGITS) is True
    # The medians of the mixed traces would set 8.25 against 5.5 or, worse, hide a difference.
    same = intervals.positional_ratio(rounds_of(plain), rounds_of(plain), roll_first)
    assert same.value == pytest.approx(1.0) and same.distinguishable(DIGITS) is False


CALM = [10.0, 10.5, 9.8, 10.2, 9.9, 10.1, 10.3]


@pytest.mark.parametrize("case, values, left_out", [
    ("one process twice as slow in 8 rounds", CALM + [20.0], [8]),
    ("one twice as fast", CALM + [5.0], [8]),
    ("1.5 times: within what a shared machine does", CALM + [15.0], []),
    ("five rounds: too few to tell an outlier", CALM[:4] + [20.0], []),
    ("a wide spread, no outlier", [8.0, 12.0, 9.0, 11.5, 10.0, 13.0, 7.5, 10.5], []),
])
def test_outlier_rounds_are_left_out_and_named(case, values, left_out):
    estimate = intervals.log_t_interval(values, range(1, len(values) + 1))
    assert [number for number, _ in estimate.outliers] == left_out, case
    kept = [v for number, v in enumerate(values, 1) if number not in left_out]
    assert estimate.value == pytest.approx(math.exp(np.mean(np.log(kept)))), case
    assert estimate.rounds == len(kept)
    if left_out:
        assert intervals.outliers_text(intervals.outliers_json(estimate)).startswith("round 8 (")
