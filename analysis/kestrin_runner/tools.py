"""The packages and tools a command needs, installed or checked before it runs anything."""

import shutil
import subprocess
import sys

from . import processes
from .stops import STOPS

# What every command that hands its records to the analysis needs.
ANALYSIS_TOOLS = (("/usr/bin/python3", "python3"), ("python:numpy", "python3-numpy"),
                  ("python:scipy", "python3-scipy"), ("python:matplotlib", "python3-matplotlib"))


def install_deps(command):
    """scripts/install-deps.sh: the Debian packages, installed if any is missing."""
    code = processes.run([command.path("scripts", "install-deps.sh")])
    if code:
        # A signal meanwhile ended it: the command ends with the signal's code.
        sys.exit(STOPS.code or code)


def missing(tool, package):
    if tool.startswith("python:"):
        module = tool[len("python:"):]
        if probe_module(module):
            return None
        return f"the Python module {module} of /usr/bin/python3 (Debian package {package})"
    return None if shutil.which(tool) else f"{tool} (Debian package {package})"


def probe_module(module):
    """Whether /usr/bin/python3 imports the module, tried in a process of its own: the runner's
    interpreter may not be that one."""
    return processes.run(["/usr/bin/python3", "-c", f"import {module}"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL) == 0


def require_tools(command, tools):
    """Every (TOOL, PACKAGE) a command needs: a command on PATH, an absolute path or python:MODULE
    (a module of /usr/bin/python3, the Python that has Debian's packages). Exits 2 naming each
    missing one and its Debian package."""
    absent = [text for text in (missing(tool, package) for tool, package in tools) if text]
    for text in absent:
        print(f"{command.name}: needs {text}, which is missing; scripts/install-deps.sh installs it",
              file=sys.stderr)
    if absent:
        sys.exit(2)
