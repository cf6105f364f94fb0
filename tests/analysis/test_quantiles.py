import pytest

from kestrin_analysis import quantiles


@pytest.mark.parametrize("values, share, expected", [
    ([1, 2, 3, 4], 0.5, 2.5),             # even count: the mean of the two middles
    ([5, 1, 3], 0.5, 3.0),
    ([1, 2, 3, 4, 5], 0.95, 4.8),          # type 7: (n - 1) p = 3.8
    (list(range(1, 101)), 0.99, 99.01),
    ([7], 0.99, 7.0),
])
def test_quantile_is_linear_between_order_statistics(values, share, expected):
    assert quantiles.quantile(values, share) == pytest.approx(expected)


@pytest.mark.parametrize("frames, tails", [(30, False), (199, False), (200, True), (300, True)])
def test_p99_and_1pct_low_only_with_enough_frames(frames, tails):
    figures = quantiles.frame_figures([10.0] * (frames - 1) + [50.0])
    assert (figures["p99"] is not None) == tails
    assert (figures["low_1pct_fps"] is not None) == tails
    assert (quantiles.tail_reason(frames) is None) == tails
    assert figures["max"] == 50.0


def test_1pct_low_is_the_rate_over_the_slowest_hundredth():
    frames = [10.0] * 298 + [20.0, 40.0]     # 300 frames: the slowest 3 are 10, 20, 40 ms
    assert quantiles.low_1pct_fps(frames) == pytest.approx(1000 / (70 / 3))
