"""The order the rows run in, round by round. A Williams square lets every row follow every other
row equally often (once each over n rounds for an even count of rows, 2n for an odd one), so no
row always follows the same neighbour and carry-over from the process before (caches, clocks,
the previous exit) spreads over all rows; the other choice is a random order per round from a
recorded seed."""

import numpy as np

METHODS = ("williams", "random")


def williams_rows(n):
    """The rows of a Williams square of n symbols 0..n-1."""
    first, low, high = [0], 1, n - 1
    while len(first) < n:
        first.append(low)
        low += 1
        if len(first) < n:
            first.append(high)
            high -= 1
    rows = [[(symbol + shift) % n for symbol in first] for shift in range(n)]
    if n % 2:
        rows += [list(reversed(row)) for row in rows]
    return rows


def round_orders(items, rounds, method="williams", seed=1):
    """One list of the items per round."""
    items = list(items)
    if method == "williams":
        square = williams_rows(len(items))
        return [[items[i] for i in square[r % len(square)]] for r in range(rounds)]
    if method == "random":
        generator = np.random.default_rng(seed)
        return [[items[i] for i in generator.permutation(len(items))] for _ in range(rounds)]
    raise ValueError(f"no order method '{method}' (methods: {', '.join(METHODS)})")
