"""The machine a command ran on: what the host says, and what the processes' own records saw."""

import datetime
import os
import platform
import subprocess


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as file:
            for line in file:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def git_commit(source_dir):
    def git(*arguments):
        # In a process group of its own: a Ctrl-C to the caller's group while the results are
        # written does not cost them the commit.
        return subprocess.run(["git", "-C", source_dir, *arguments], capture_output=True, text=True,
                              check=False, process_group=0)

    head = git("rev-parse", "--short", "HEAD")
    if head.returncode != 0:
        return "unknown"
    commit = head.stdout.strip()
    return commit + (" (modified)" if git("status", "--porcelain").stdout.strip() else "")


def host_facts(source_dir):
    return {
        "online_cpus": os.cpu_count(),
        "cpu_model": cpu_model(),
        "kernel": f"{platform.system()} {platform.release()}",
        "cores_asked": os.environ.get("CORES") or None,
        "llvmpipe_threads": os.environ.get("LP_NUM_THREADS") or "default",
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "git_commit": git_commit(source_dir),
    }


def record_facts(records):
    """What the processes saw, from their records (the first for the renderer; every distinct
    affinity, as the processes found it)."""
    first = records[0] if records else {}
    pinned = []
    for record in records:
        if record.get("pinned_to") not in pinned and record.get("pinned_to") is not None:
            pinned.append(record.get("pinned_to"))
    return {
        "cpus": first.get("cpus"),
        "pinned_to": " / ".join(pinned),
        "gl_renderer": first.get("gl_renderer"),
        "render_system": first.get("render_system"),
        "engine_version": (first.get("engine") or {}).get("version"),
    }
