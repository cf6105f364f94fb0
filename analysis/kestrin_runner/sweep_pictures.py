"""The sweep's picture check, before its rounds: every point's program draws a few frames, each
rolled by a fixed step, so that the picture depends on neither the machine's speed nor the
technique, and its last frame is held against raw-gl's, which draws the same field on OpenGL
alone. A point whose picture differs is kept beside raw-gl's in pictures/."""

import os
import shutil

from .analysis import analysis
from .stops import STOPS
from .sweep_points import program_line
from .timed import run_from_stage

REFERENCE = "raw-gl"
# The first frame is always up to date, so one warm-up and an odd count of measured frames end on
# the fourth, which a technique that updates its cubes on alternate frames draws a frame late.
WARMUP = 1
FRAMES = 3
STEP = "0.3"
# The benchmark program's statistics panel (its top edge 192 pixels above the window's bottom)
# shows figures that change from run to run; the bare engine and raw-gl draw none.
PANEL_ROWS = {"bench": 192, "bare": 0}


class PictureCheck:
    """The pictures of one sweep, in its work folder's pictures/ and published into its output
    folder: pictures/POINT.json is what a point's records say of its picture."""

    def __init__(self, sweep):
        self.sweep = sweep
        self.folder = os.path.join(sweep.work, "pictures")
        self.drawn = set()

    def verdict_of(self, point):
        """The picture check's JSON of a point, or None when it had none."""
        path = os.path.join(self.folder, point.name + ".json")
        return path if os.path.isfile(path) else None

    def run(self, points):
        print(f"picture check: each point's frame {WARMUP + FRAMES} (step {STEP} s) against {REFERENCE}'s",
              flush=True)
        for number, point in enumerate(points, 1):
            if STOPS.interrupted:
                break
            print(f"picture {number}/{len(points)}  {point.name:<40} ", end="", flush=True)
            print(self.check(point), flush=True)

    def draw(self, point, picture, log):
        """One picture of the point's program; its output into the log. The program's exit code."""
        directory = os.path.join(self.sweep.work, f"picture-{point.name}")
        line = program_line(point, self.sweep.settings)
        arguments = [*line[1:], "--warmup", str(WARMUP), "--frames", str(FRAMES), "--screenshot", picture]
        if point.mode != "static":
            arguments += ["--step", STEP]
        program = os.path.join(self.sweep.build, "bench", line[0])
        code = run_from_stage(self.sweep.stage, directory, [*self.sweep.pin, program, *arguments], log,
                              self.sweep.command.environ)
        shutil.rmtree(directory, ignore_errors=True)
        return code

    def reference_of(self, point):
        """raw-gl's picture of the point's side, view and mode, drawn by the first point that needs it."""
        reference = point.with_technique(REFERENCE)
        picture = os.path.join(self.folder, reference.name + ".png")
        if reference not in self.drawn:
            self.drawn.add(reference)
            log = self.sweep.log_path(f"{reference.name}-picture.log")
            if self.draw(reference, picture, log) and os.path.exists(picture):
                os.unlink(picture)
            self.sweep.publish_log(f"{reference.name}-picture.log")
        return reference, picture

    def check(self, point):
        """A point's picture against raw-gl's, into pictures/POINT.json; what to print of it."""
        log_name = f"{point.name}-picture.log"
        log = self.sweep.log_path(log_name)
        open(log, "ab").close()
        reference, reference_picture = self.reference_of(point)
        if point.technique == REFERENCE:
            return "the reference"
        picture = os.path.join(self.folder, point.name + ".png")
        verdict = os.path.join(self.folder, point.name + ".json")
        missing = None
        if not os.path.isfile(reference_picture):
            missing = (f"{REFERENCE} drew no picture (see "
                       f"{self.sweep.out_path(f'{reference.name}-picture.log')})")
        elif self.draw(point, picture, log) or not os.path.isfile(picture):
            missing = f"the program drew no picture (see {self.sweep.out_path(log_name)})"
        if missing:
            with open(log, "a", encoding="utf-8") as errors, open(os.devnull, "w", encoding="utf-8") as nowhere:
                analysis("picture-check", "--missing", missing, "--against", REFERENCE, "--out", verdict,
                         stdout=nowhere, stderr=errors)
            said = f"no picture: {missing}"
        else:
            said = self.compare(point, reference, reference_picture, picture, verdict)
        self.sweep.publish_log(log_name)
        return said

    def compare(self, point, reference, reference_picture, picture, verdict):
        said_file = os.path.join(self.folder, point.name + ".verdict")
        with open(said_file, "w", encoding="utf-8") as said:
            code = analysis("picture-check", reference_picture, picture, "--ignore-bottom",
                            PANEL_ROWS[self.sweep.settings.engine], "--against", REFERENCE, "--out", verdict,
                            stdout=said, stderr=said)
        with open(said_file, encoding="utf-8", errors="replace") as said:
            lines = said.read().splitlines() or [""]
        if code:
            if os.path.exists(verdict):
                os.unlink(verdict)
            return f"no verdict: {lines[-1]}"
        if lines[0].startswith("PICTURE DIFFERS"):
            kept = self.sweep.folder_in_out("pictures")
            self.sweep.publish(picture, os.path.join(kept, point.name + ".png"))
            kept_reference = os.path.join(kept, reference.name + ".png")
            if not os.path.isfile(kept_reference):
                self.sweep.publish(reference_picture, kept_reference)
        return lines[0]
