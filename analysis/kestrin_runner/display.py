"""The X display the timed commands draw on: the caller's, or an Xvfb display of their own."""

import os
import shutil
import subprocess
import sys

from . import processes


def usable(environ):
    """Whether DISPLAY names an X server that answers; never without xdpyinfo to ask it (the tools
    check names it missing)."""
    if not environ.get("DISPLAY") or not shutil.which("xdpyinfo", path=environ.get("PATH")):
        return False
    return processes.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environ) == 0


def rerun_on_xvfb_without_display(command):
    """Without an X server that answers, the command runs again on an Xvfb display of its own."""
    if usable(command.environ):
        return
    shown = f" at '{command.environ['DISPLAY']}'" if command.environ.get("DISPLAY") else ""
    print(f"no X display{shown}: running on an Xvfb display of its own", flush=True)
    environ = {key: value for key, value in command.environ.items() if key != "DISPLAY"}
    with_display = command.path("tests", "support", "with-display.sh")
    sys.stderr.flush()
    os.execve(with_display, [with_display, *command.argv], environ)
