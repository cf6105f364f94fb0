"""The CPUs a command may use: CORES, which must lie within this process's affinity, or that
affinity itself; the pinning of every process to them; and the pairs the instruction counts run
on, one run per pair at a time."""

import os
import re
import sys
import threading

from .options import UsageError

PART = re.compile(r"([0-9]{1,5})(?:-([0-9]{1,5}))?")
# Above the most CPUs a Linux kernel can be built for: a range up to here is still a short list.
MAX_CPU = 8191


def expand(text):
    """The CPUs of a list such as 0-3,6 in order, each once; ValueError for anything else,
    a CPU number beyond any machine's among it."""
    cpus = set()
    for part in text.split(","):
        span = PART.fullmatch(part)
        if not span or int(span[2] or span[1]) > MAX_CPU:
            raise ValueError(text)
        cpus.update(range(int(span[1]), int(span[2] or span[1]) + 1))
    return sorted(cpus)


def listed(cpus):
    return ",".join(str(cpu) for cpu in cpus)


def allowed():
    return sorted(os.sched_getaffinity(0))


def given_cpus(environ):
    """(the CPUs, how they were given): CORES, or this process's affinity."""
    cores = environ.get("CORES", "")
    if not cores:
        return allowed(), "this process's affinity"
    try:
        cpus = expand(cores)
    except ValueError:
        cpus = []
    if not cpus:
        raise UsageError(f"cannot pin to CORES='{cores}': it must list CPUs of this machine, such as 0,1 or 2-5")
    outside = sorted(set(cpus) - set(allowed()))
    if outside:
        raise UsageError(f"cannot pin to CORES='{cores}': CPUs {listed(outside)} are not among the CPUs "
                         f"this process may use ({listed(allowed())})")
    return cpus, "CORES"


def checked_threads(environ):
    threads = environ.get("LP_NUM_THREADS", "")
    if threads and not re.fullmatch(r"[0-9]{1,4}", threads):
        raise UsageError(f"LP_NUM_THREADS must be a whole number, not '{threads}'")
    return threads


def pin_to_cores(environ):
    """With CORES set, the command prefix that pins a process to them, and llvmpipe gets as many
    raster threads unless LP_NUM_THREADS names a count of its own: that one stays, so that one
    thread against two on the same CPUs is a real A/B. Sets LP_NUM_THREADS in environ."""
    if not environ.get("CORES"):
        return []
    cpus, _ = given_cpus(environ)
    threads = checked_threads(environ) or str(len(cpus))
    environ["LP_NUM_THREADS"] = threads
    print(f"pinned to CPUs {environ['CORES']} ({len(cpus)}), llvmpipe threads: {threads}", file=sys.stderr)
    return ["taskset", "-c", environ["CORES"]]


class CpuPairs:
    """Pairs of the given CPUs (of an odd count the last stays unused), handed out one run at a
    time: no two runs share a CPU, and a program that sizes itself by the CPU count sees two
    everywhere."""

    def __init__(self, cpus):
        self.pairs = [f"{cpus[i]},{cpus[i + 1]}" for i in range(0, len(cpus) - 1, 2)]
        self.unused = cpus[-1] if len(cpus) % 2 else None
        self.free = list(self.pairs)
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            return self.free.pop(0)

    def give_back(self, pair):
        with self.lock:
            self.free.append(pair)
            self.free.sort(key=self.pairs.index)
