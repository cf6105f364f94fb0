"""--gate FACTOR and its reference, checked before anything runs: the factor a number above 0, and
a reference to judge against (each row's own baseline, or the row or technique named)."""

import re

from .options import UsageError

FACTOR = re.compile(r"^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$")
ZERO = re.compile(r"^[0.]*([eE].*)?$")


def check_gate(factor, reference, reference_option):
    """A factor and the REFERENCE_OPTION's value it judges against; without a factor, no reference."""
    if not factor:
        if reference:
            raise UsageError(f"{reference_option} applies with --gate only")
        return
    if not FACTOR.match(factor) or ZERO.match(factor):
        raise UsageError(f"--gate: the factor must be a number above 0, not '{factor}'")
    if not reference:
        raise UsageError(f"--gate needs a reference to judge against: {reference_option} (or --baseline REF)")


def check_gate_reference(factor, baseline, against, against_option):
    """With --baseline REF every row's own baseline (and no --gate-against), else AGAINST, which
    AGAINST_OPTION names in messages."""
    if factor and baseline:
        if against:
            raise UsageError("--gate-against and --baseline: with --baseline the gate judges each against its own "
                             "baseline")
        check_gate(factor, baseline, "--baseline REF")
    else:
        check_gate(factor, against, against_option)
