"""Ctrl-C, SIGTERM and SIGHUP, handled here for every command. A signal ends every process group
the runner started and marks the run interrupted; the command then writes what finished, whole,
and ends with the first signal's code (130, 143, 129). Nothing is cut off by the signal itself: the
handler raises nothing, so a write under way goes on to its end."""

import os
import signal

NAMES = {signal.SIGINT: "Ctrl-C", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "SIGHUP"}


class Stops:
    def __init__(self):
        self.signal = None
        self.groups = set()

    @property
    def interrupted(self):
        return self.signal is not None

    @property
    def code(self):
        return 128 + self.signal if self.signal else 0

    @property
    def name(self):
        return NAMES.get(self.signal, "")

    def catch(self):
        for number in NAMES:
            signal.signal(number, self.handle)

    def handle(self, number, _frame):
        if number == signal.SIGHUP:
            silence_terminal()
        if self.signal is None:
            self.signal = number
        for group in list(self.groups):
            end_group(group)

    def marked(self, write):
        """write(interrupted) for the results of a run, and once more, marked interrupted, when a
        signal came while it wrote: what it leaves says whether the run was interrupted, even by a
        signal that came at its very end. Its last result."""
        interrupted = self.interrupted
        result = write(interrupted)
        if self.interrupted != interrupted:
            result = write(True)
        return result

    def own(self, group):
        """A process group the runner started; one started just after a signal ends at once."""
        self.groups.add(group)
        if self.interrupted:
            end_group(group)

    def release(self, group):
        self.groups.discard(group)


def end_group(group, number=signal.SIGTERM):
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        pass


def silence_terminal():
    """After SIGHUP the terminal may be gone, and a write to it would fail before the command has
    written what finished: what it would still print there goes nowhere instead."""
    null = os.open(os.devnull, os.O_WRONLY)
    for fd in (1, 2):
        try:
            if os.isatty(fd) or os.readlink(f"/proc/self/fd/{fd}").startswith(("/dev/pts/", "/dev/tty")):
                os.dup2(null, fd)
        except OSError:
            os.dup2(null, fd)
    os.close(null)


# The one instance every command shares: signals are the process's, not a command's.
STOPS = Stops()
