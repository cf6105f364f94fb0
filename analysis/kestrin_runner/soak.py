"""soak.sh: each dynamic executable for MINUTES on an X display of its own, keys pressed in turn,
its resident memory and open files sampled from /proc; fails when either grows after the warm-up.
Each executable runs under tests/support/with-display.sh, which starts this command again for that
one executable (KESTRIN_SOAK_PROGRAM, _DIRECTORY, _MINUTES name it)."""

import glob
import os
import re
import subprocess
import sys
import time

from . import build, folders, processes, tools
from .stops import STOPS, end_group

USAGE = "usage: scripts/soak.sh [MINUTES]\n"

PROGRAMS = ("kestrin_v1_dynamic", "kestrin_v2_dynamic")
KEYS = ("f", "t", "r", "p", "Print")
INTERVAL_S = 2.5    # from one key press to the next; one sample each
MAX_GROWTH = 2      # per cent of resident memory
WINDOW = '"OGRE Render Window"'


def main(command, arguments):
    STOPS.catch()
    environ = command.environ
    if environ.get("KESTRIN_SOAK_PROGRAM"):
        return Soak(command, environ["KESTRIN_SOAK_PROGRAM"], environ["KESTRIN_SOAK_DIRECTORY"],
                    int(environ["KESTRIN_SOAK_MINUTES"])).run()
    minutes = arguments[0] if arguments else "10"
    if not re.fullmatch(r"[1-9][0-9]*", minutes):
        print(USAGE, end="", file=sys.stderr)
        return 2
    tools.install_deps(command)
    stage = os.path.join(built(command), "stage")
    for name in (*build.STAGE_NEEDS, *PROGRAMS):
        if not os.path.lexists(os.path.join(stage, name)):
            command.fail(f"the stage {stage} has no {name}")
    status = 0
    for program in PROGRAMS:
        if STOPS.interrupted:
            break
        with folders.work_folder() as work:
            directory = os.path.join(work, "run")
            folders.run_directory(stage, directory)
            soak_environ = {**environ, "KESTRIN_SOAK_PROGRAM": os.path.join(stage, program),
                            "KESTRIN_SOAK_DIRECTORY": directory, "KESTRIN_SOAK_MINUTES": minutes}
            if processes.run([command.path("tests", "support", "with-display.sh"), *command.argv], env=soak_environ):
                status = 1
    return STOPS.code or status


def built(command):
    """BUILD_DIR (default build/, beside the sources) configured and built; a tree configured
    before keeps its settings, so that a test build keeps its tests."""
    build = os.path.join(command.source_dir, command.environ.get("BUILD_DIR") or "build")
    configure = ["cmake", "-S", command.source_dir, "-B", build]
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        configure.append("-DBUILD_TESTING=OFF")
    jobs = str(len(os.sched_getaffinity(0)))
    with folders.work_folder() as work:
        log = os.path.join(work, "build.log")
        with open(log, "w", encoding="utf-8") as output:
            failed = any(processes.run(step, stdout=output, stderr=subprocess.STDOUT, env=command.environ)
                         for step in (configure, ["cmake", "--build", build, "-j" + jobs]))
        if failed:
            with open(log, encoding="utf-8", errors="replace") as output:
                sys.stderr.write(output.read())
            sys.exit(1)
    return os.path.realpath(build)


class Soak:
    """One executable on the current display, run from its own copy of the stage."""

    def __init__(self, command, executable, directory, minutes):
        self.command, self.directory, self.minutes = command, directory, minutes
        self.executable = executable
        self.program = os.path.basename(executable)
        self.duration = minutes * 60
        self.warmup = 60 if self.duration >= 120 else self.duration // 4
        self.errors = directory + ".err"
        self.process = None

    def run(self):
        with open(self.directory + ".out", "wb") as out, open(self.errors, "wb") as err:
            self.process = processes.Process([self.executable], cwd=self.directory, stdout=out, stderr=err,
                                             env=self.command.environ)
        try:
            if not self.rendering():
                return STOPS.code or 1
            samples, presses, screenshots = self.soak()
            if samples is None:
                return STOPS.code or 1
            self.press("q")
            code = self.process.wait()
            if STOPS.interrupted:
                return STOPS.code
            if code:
                print(f"{self.program} exited with {code}:", file=sys.stderr)
                self.show_errors()
                return 1
            return verdict(self.program, self.minutes, self.warmup, presses, screenshots, samples)
        finally:
            if self.process.poll() is None:
                end_group(self.process.pid)
                self.process.wait()

    def alive(self, when):
        """Whether the program still runs; if not, says so with its standard error."""
        if self.process.poll() is None and not STOPS.interrupted:
            return True
        if not STOPS.interrupted:
            print(f"{self.program} {when}:", file=sys.stderr)
            self.show_errors()
        return False

    def show_errors(self):
        with open(self.errors, encoding="utf-8", errors="replace") as errors:
            sys.stderr.write(errors.read())
        sys.stderr.flush()

    def rendering(self):
        """Waits for the input to start and the render window to show; False if it ended first."""
        log = os.path.join(self.directory, "Ogre.log")
        while not (initialised(log) and self.window_shown()):
            if not self.alive("ended before rendering"):
                return False
            time.sleep(0.2)
        return True

    def window_shown(self):
        _, windows = processes.output_of(["xwininfo", "-root", "-children"], cwd=self.directory,
                                         env=self.command.environ, stderr=subprocess.DEVNULL)
        return WINDOW in windows

    def press(self, key):
        for action in ("keydown", "keyup"):
            processes.run(["xdotool", action, key], cwd=self.directory, env=self.command.environ)
            if action == "keydown":
                time.sleep(0.15)

    def soak(self):
        """Presses the keys in turn and samples after each: ([(second, rss kB, open files)],
        presses, screenshots deleted); no samples (None) when the program ended."""
        started = time.monotonic()
        samples, presses, screenshots = [], 0, 0
        while time.monotonic() - started < self.duration:
            self.press(KEYS[presses % len(KEYS)])
            presses += 1
            time.sleep(INTERVAL_S)
            if not self.alive("ended during the soak"):
                return None, presses, screenshots
            # Screenshots are the program's output, not the soak's: counted and deleted as they come.
            for shot in glob.glob(os.path.join(self.directory, "screenshot_*.png")):
                os.unlink(shot)
                screenshots += 1
            samples.append((int(time.monotonic() - started), *self.sample()))
        return samples, presses, screenshots

    def sample(self):
        with open(f"/proc/{self.process.pid}/status", encoding="ascii") as status:
            rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        return rss, len(os.listdir(f"/proc/{self.process.pid}/fd"))


def initialised(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            return "Initializing OIS" in text.read()
    except OSError:
        return False


def median(values):
    """The middle value; of an even count the lower of the two middle ones."""
    ordered = sorted(values)
    return ordered[(len(ordered) + 1) // 2 - 1]


def verdict(program, minutes, warmup, presses, screenshots, samples):
    """Prints the samples' ranges and start and end, the medians of the first and the last tenth
    after the warm-up, so that one allocation spike does not decide; 1 when memory or open files grew."""
    after = [(rss, files) for second, rss, files in samples if second >= warmup]
    if len(after) < 10:
        print(f"{program}: too few samples after warm-up ({len(after)})")
        return 1
    rss, files = [sample[0] for sample in after], [sample[1] for sample in after]
    tenth = len(after) // 10
    start_rss, end_rss = median(rss[:tenth]), median(rss[-tenth:])
    start_files, end_files = median(files[:tenth]), median(files[-tenth:])
    growth = (end_rss - start_rss) * 100 / start_rss
    print(f"{program}: {minutes} min, {len(after)} samples after {warmup} s warm-up, {presses} key presses, "
          f"{screenshots} screenshots")
    print(f"  resident memory: min {min(rss) / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB, "
          f"spread {(max(rss) - min(rss)) * 100 / min(rss):.2f} %")
    print(f"  resident memory: start {start_rss / 1024:.1f} MiB, end {end_rss / 1024:.1f} MiB, growth {growth:+.2f} %")
    print(f"  open files: min {min(files)}, max {max(files)}, start {start_files}, end {end_files}")
    failed = 0
    if growth > MAX_GROWTH:
        print(f"  FAIL: resident memory grew by more than {MAX_GROWTH} %")
        failed = 1
    if end_files > start_files:
        print("  FAIL: open files grew")
        failed = 1
    sys.stdout.flush()
    return failed
