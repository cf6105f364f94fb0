"""The repeat band of the counts (repeats.py): its known answers, and by simulation the share of
unchanged rows it calls changed, with the count's noise between processes drawn normal and with
heavy tails."""

import math

import numpy as np
import pytest

from kestrin_analysis import repeats


@pytest.mark.parametrize("differences, band", [
    ([], None),
    ([0.01], 25.4517 * 0.01),
    ([0.01, 0.02], 6.2053 * math.sqrt((0.01 ** 2 + 0.02 ** 2) / 2)),
    ([0.0], 0.0),
])
def test_the_band_is_t_times_the_root_mean_square_of_the_differences(differences, band):
    assert repeats.band(differences) == (None if band is None else pytest.approx(band, rel=1e-4))


@pytest.mark.parametrize("ratio, band, verdict", [
    (None, 0.01, "not counted"),
    (1.02, None, "no repeat"),
    (1.0, 0.0, "within repeat"),
    (1.0099, 0.01, "within repeat"),
    (1 / 1.0099, 0.01, "within repeat"),
    (1.0101, 0.01, "changed"),
    (0.98, 0.01, "changed"),
])
def test_a_ratio_is_within_the_repeat_when_its_log_lies_inside_the_band(ratio, band, verdict):
    assert repeats.verdict(ratio, band) == verdict


def test_the_pair_is_the_second_process_against_the_first():
    pair = repeats.pair({"per_frame": 1000.0, "startup": 50.0}, {"per_frame": 1002.0, "startup": 50.0})
    assert pair["per_frame"] == {"first": 1000.0, "second": 1002.0, "difference_pct": pytest.approx(0.2)}
    assert pair["startup"]["difference_pct"] == 0.0


def repeat(row, kind, per_frame_pct, startup_pct):
    return {"row": row, "kind": kind, "per_frame": {"difference_pct": per_frame_pct},
            "startup": {"difference_pct": startup_pct}}


@pytest.mark.parametrize("kind, per_frame, startup, borrowed", [
    ("static", 25.5 * 0.002, 25.5 * 0.004, False),        # its own repeat
    ("still", 25.5 * 0.003, 25.5 * 0.001, True),          # moved by nothing per frame: the largest repeat's
    ("tuned", 25.5 * 0.003, 25.5 * 0.0005, True),         # none of its own: the largest per frame, whole
])
def test_a_kind_takes_its_own_band_or_the_largest_where_its_own_says_nothing(kind, per_frame, startup, borrowed):
    repeated = [repeat("v1_static", "static", 0.2, 0.4), repeat("v2_static", "still", 0.0, 0.1),
                repeat("v1_dynamic", "dynamic", 0.3, 0.05)]
    noise = repeats.noise_of(kind, repeated)
    assert noise["per_frame"] == pytest.approx(per_frame, rel=1e-2)
    assert noise["startup"] == pytest.approx(startup, rel=1e-2)
    assert noise["borrowed"] is borrowed


def flagged(draw, pairs, trials=40000):
    """The share of unchanged rows called changed: each trial draws the kind's repeated pairs and a
    row counted in two builds, every count with its own process noise."""
    generator = np.random.default_rng(26)
    calls = 0
    for _ in range(trials):
        repeated = np.exp(draw(generator, (pairs, 2)))
        differences = [repeats.relative_difference(a, b) for a, b in repeated]
        new, old = np.exp(draw(generator, 2))
        calls += repeats.verdict(new / old, repeats.band(differences)) == "changed"
    return calls / trials


def normal(generator, size):
    return generator.normal(0, 0.003, size)


def heavy(generator, size):
    return 0.003 * generator.standard_t(3, size)


@pytest.mark.parametrize("draw", [normal, heavy], ids=["normal", "t3"])
@pytest.mark.parametrize("pairs", [1, 3])
def test_unchanged_counts_are_called_changed_at_most_5_percent_of_the_time(draw, pairs):
    # 40,000 trials: a rate of 5 % is measured to ± 0.2 %.
    assert flagged(draw, pairs) <= 0.05


def test_the_old_band_of_1_96_times_one_pair_called_far_more_unchanged_rows_changed():
    generator = np.random.default_rng(5)
    draws = np.exp(generator.normal(0, 0.003, (40000, 4)))
    spread = np.abs(np.log(draws[:, 0] / draws[:, 1]))
    moved = np.abs(np.log(draws[:, 2] / draws[:, 3]))
    assert np.mean(moved > 1.96 * spread) > 0.25
