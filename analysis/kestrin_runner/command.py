"""What every command knows of itself: its name for messages, its usage, the source tree and its
environment; and the two ways it ends early: refused (exit 2, with the usage) or failed (exit 1)."""

import os
import sys
from dataclasses import dataclass, field

from . import options
from .stops import STOPS

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))


@dataclass
class Command:
    name: str
    usage: str
    environ: dict = field(default_factory=lambda: dict(os.environ))
    source_dir: str = SOURCE_DIR
    # The command line that runs this command again, for a rerun on a display of its own.
    argv: list = field(default_factory=list)

    def parse(self, table, arguments):
        return options.parse_or_exit(self.name, self.usage, table, arguments, self.environ)

    def refuse(self, message):
        options.refuse(self.name, self.usage, message)

    def fail(self, message, code=1):
        """Ends the command; after a signal with the signal's code, since the signal ended what
        failed (a build, a run)."""
        print(f"{self.name}: {message}", file=sys.stderr)
        sys.exit(STOPS.code or code)

    def checked(self, step, *arguments):
        """step(*arguments), with a refused option or variable (UsageError) ending the command
        with exit 2 and the usage."""
        try:
            return step(*arguments)
        except options.UsageError as error:
            self.refuse(str(error))

    def path(self, *parts):
        return os.path.join(self.source_dir, *parts)
