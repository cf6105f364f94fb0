"""Simulated benchmark runs with the variance seen on these machines, for the coverage and error-rate
tests: per process one level, per round one level every process of the round shares, per frame
noise, on logs; the models are variations of that.

A run is a sequence of processes, one per row and round, in the compare's order (rows take turns
to go first: the Williams order of two rows); each process gives its round's median frame."""

from dataclasses import dataclass

import numpy as np

TRUE_MS = 30.0
FRAMES = 30


@dataclass(frozen=True)
class Model:
    name: str
    process: float = 0.10
    round: float = 0.05
    frame: float = 0.03
    # Student's t with this many degrees of freedom instead of the normal, scaled to the same sd.
    tails: int | None = None
    # This share of processes runs this many times slower.
    outlier_share: float = 0.0
    outlier_factor: float = 2.0
    # The machine slows by this share from the run's first process to its last.
    drift: float = 0.0
    # The reference row's process spread, where it differs from the other rows'.
    reference_process: float | None = None


MODELS = [
    Model("process 10 %, round 5 %, frame 3 %"),
    Model("the same, t with 3 degrees of freedom", tails=3),
    Model("5 % of processes 2x slower", outlier_share=0.05),
    Model("+15 % linear drift over the run", drift=0.15),
    Model("process spread 3 % (reference) against 20 %", process=0.20, reference_process=0.03),
    Model("process 4 %, round 12 %", process=0.04, round=0.12),
]


def noise(generator, model, sd, shape):
    if model.tails is None:
        return generator.normal(0, sd, shape)
    return sd * generator.standard_t(model.tails, shape) / np.sqrt(model.tails / (model.tails - 2))


def run(generator, model, truths, datasets, rounds, frames=FRAMES):
    """datasets runs of len(truths) rows, row 0 the reference: per row an array (datasets, rounds)
    of round medians, each row at its true level."""
    rows = len(truths)
    shared = noise(generator, model, model.round, (datasets, rounds, 1))
    medians = []
    for index, truth in enumerate(truths):
        spread = model.reference_process if index == 0 and model.reference_process is not None else model.process
        process = noise(generator, model, spread, (datasets, rounds))
        process += np.log(model.outlier_factor) * (generator.random((datasets, rounds)) < model.outlier_share)
        # Position in the run: rows take turns, the first row first in odd rounds.
        order = np.arange(rounds)[:, None] * rows + np.where(np.arange(rounds)[:, None] % 2 == 0, index,
                                                               rows - 1 - index)
        drift = np.log1p(model.drift * order[:, 0] / max(rounds * rows - 1, 1))
        frame = noise(generator, model, model.frame, (datasets, rounds, frames))
        level = np.log(TRUE_MS * truth) + shared[..., 0] + process + drift
        medians.append(np.median(np.exp(level[..., None] + frame), axis=2))
    return medians
