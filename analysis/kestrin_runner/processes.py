"""Every process a command starts, in a process group of its own that the runner owns: a signal
to the command's group reaches the runner alone, which ends each group it started (stops.py), and
whatever a process leaves behind in its group is ended with it."""

import signal
import subprocess

from .stops import STOPS, end_group


class Process:
    """A started process; wait() returns its exit code, a signal's as 128 + its number."""

    def __init__(self, command, **popen):
        popen.setdefault("stdin", subprocess.DEVNULL)
        self.popen = subprocess.Popen(command, process_group=0, **popen)
        self.pid = self.popen.pid
        STOPS.own(self.pid)

    def poll(self):
        code = self.popen.poll()
        if code is not None:
            self.ended()
        return None if code is None else exit_code(code)

    def wait(self, timeout=None):
        code = self.popen.wait(timeout)
        self.ended()
        return exit_code(code)

    def ended(self):
        STOPS.release(self.pid)
        end_group(self.pid, signal.SIGKILL)


def exit_code(code):
    return 128 - code if code < 0 else code


def run(command, **popen):
    """Runs a command to its end; its exit code."""
    return Process(command, **popen).wait()


def output_of(command, **popen):
    """A command's exit code and its standard output, as text."""
    process = Process(command, stdout=subprocess.PIPE, text=True, **popen)
    output, _ = process.popen.communicate()
    process.ended()
    return exit_code(process.popen.returncode), output


def errors_of(command, **popen):
    """A command's exit code and its standard error, as text; its standard output discarded."""
    process = Process(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **popen)
    _, errors = process.popen.communicate()
    process.ended()
    return exit_code(process.popen.returncode), errors
