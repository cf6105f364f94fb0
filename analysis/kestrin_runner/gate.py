"""--gate FACTOR and what it judges against, checked before anything runs: FACTOR a number above
0, and a reference to judge against (each row's own baseline, or a row or technique named)."""

import re

from .options import UsageError

FACTOR = re.compile(r"([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?")
ZERO = re.compile(r"[0.]*([eE].*)?")
BASELINE = "--baseline REF"


def check_gate(factor, reference, reference_option):
    """FACTOR a number above 0 with a REFERENCE (REFERENCE_OPTION names it in messages); a
    reference without --gate refused too."""
    if not factor:
        if reference:
            raise UsageError(f"{reference_option} applies with --gate only")
        return
    if not FACTOR.fullmatch(factor) or ZERO.fullmatch(factor):
        raise UsageError(f"--gate: the factor must be a number above 0, not '{factor}'")
    if not reference:
        other = "" if reference_option == BASELINE else f" (or {BASELINE})"
        raise UsageError(f"--gate needs a reference to judge against: {reference_option}{other}")


def check_gate_reference(factor, against, baseline_ref, against_option):
    """--gate's reference: with --baseline REF every row's own baseline (and no AGAINST), else
    AGAINST, the value of the option AGAINST_OPTION names."""
    if factor and baseline_ref:
        if against:
            raise UsageError("--gate-against and --baseline: with --baseline the gate judges each against its "
                             "own baseline")
        check_gate(factor, baseline_ref, BASELINE)
    else:
        check_gate(factor, against, against_option)
