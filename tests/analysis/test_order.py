from collections import Counter

import pytest

from kestrin_analysis import order


@pytest.mark.parametrize("n", [2, 3, 4, 5, 10])
def test_williams_square_has_every_item_follow_every_other_equally_often(n):
    rows = order.williams_rows(n)
    assert all(sorted(row) == list(range(n)) for row in rows)
    followers = Counter((a, b) for row in rows for a, b in zip(row, row[1:]))
    assert set(followers) == {(a, b) for a in range(n) for b in range(n) if a != b}
    assert len(set(followers.values())) == 1
    assert Counter(row[0] for row in rows) == Counter({i: len(rows) // n for i in range(n)})


def test_rounds_cycle_through_the_square_and_random_orders_repeat_with_their_seed():
    items = ["a", "b", "c", "d"]
    williams = order.round_orders(items, 6, "williams")
    assert williams[4] == williams[0] and len({tuple(r) for r in williams[:4]}) == 4
    assert order.round_orders(items, 5, "random", 7) == order.round_orders(items, 5, "random", 7)
    assert order.round_orders(items, 5, "random", 7) != order.round_orders(items, 5, "random", 8)
