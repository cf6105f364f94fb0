"""The counted sweep (--instructions, --decide): every point a row of the instruction count, each
set against the entities point of its side, mode and view, which is counted with it; the count
itself is the counts command's, run in this process under its own name."""

from kestrin_analysis.catalog import COUNT_REFERENCE, GL_FLOORS

from . import count_settings, counts
from .command import Command
from .sweep_points import program_line

AGAINST = f"{COUNT_REFERENCE}, same side, mode and view"
# The GL floors' frame ends where they swap the window; the engine's programs are found by theirs.
GL_FRAME_FUNCTION = "SDL_GL_SwapWindow"
# The decision's noise is the repeat's: counted at the side its sentences speak of, else the largest.
REPEAT_SIDE = 250


def count_row(point, settings):
    """NAME|PROGRAM|ARGUMENTS|AGAINST[|FRAME_FUNCTION] of one point."""
    against = "" if point.technique == COUNT_REFERENCE else point.with_technique(COUNT_REFERENCE).name
    frame_function = f"|{GL_FRAME_FUNCTION}" if point.technique in GL_FLOORS else ""
    line = program_line(point, settings)
    if point.mode == "dynamic":
        line += ["--step", count_settings.STEP]
    return f"{point.name}|{line[0]}|{' '.join(line[1:])}|{against}{frame_function}"


def counted_points(points):
    """The points asked for, then each one's reference point not among them."""
    counted = list(points)
    for point in points:
        reference = point.with_technique(COUNT_REFERENCE)
        if reference not in counted:
            counted.append(reference)
    return counted


def repeated(settings, points):
    """--repeat POINT for the decision: a point of the repeat's side, without a batch size of its own."""
    if not settings.decide:
        return []
    side = REPEAT_SIDE if REPEAT_SIDE in settings.sides else max(settings.sides)
    chosen = [point.name for point in points if point.side == side and point.per_batch is None]
    return ["--repeat", chosen[0]] if chosen else []


def count_arguments(settings, points):
    arguments = []
    for point in counted_points(points):
        arguments += ["--row", count_row(point, settings)]
    arguments += ["--rows", ",".join(point.name for point in points),
                  "--frames", "1,3" if settings.quick else "2,10", "--against", AGAINST, "--points",
                  *repeated(settings, points)]
    if settings.baseline:
        arguments += ["--baseline", settings.baseline]
    if settings.gate:
        arguments += ["--gate", settings.gate]
    return [*arguments, "--out", settings.out]


def count(command, settings, points):
    """The counts command on the points' rows; its exit code."""
    arguments = count_arguments(settings, points)
    counting = Command("bench.sh --instructions", counts.USAGE, command.environ,
                       argv=[*command.argv[:2], "counts", *arguments])
    return counts.main(counting, arguments)
