"""The worst frames per filtering (T) and polygon (R) state (scripts/states.sh): one row per
variant and state in the order they ran, figures over that row's rounds. The process's CPU time
tells work from waiting: a frame the machine held up adds wall time and no CPU time."""

import os

from . import quantiles, tables
from .publish import write_whole

HEADER = ["Variant", "Filtering (T)", "Polygon mode (R)", "Worst frame (ms)", "p99 (ms)",
          "Median frame (ms)", "Process CPU per frame (ms)"]


def key(record):
    state = record.get("state") or {}
    return record["variant"], state.get("filtering", "-"), state.get("polygon_mode", "-")


def table(records):
    keys = []
    for record in records:
        if key(record) not in keys:
            keys.append(key(record))
    rows, short = [], False
    for k in keys:
        runs = [r for r in records if key(r) == k]
        worst = [max(r["frame_trace_ms"]) for r in runs]
        figures = [quantiles.frame_figures(r["frame_trace_ms"]) for r in runs]
        p99 = [f["p99"] for f in figures]
        short = short or None in p99
        cpu = [r["process_cpu_ms_per_frame"] for r in runs if r.get("process_cpu_ms_per_frame") is not None]
        rows.append([*k,
                     f"{tables.fixed(quantiles.median(worst), 1)} [{tables.fixed(min(worst), 1)} - "
                     f"{tables.fixed(max(worst), 1)}]",
                     "-" if None in p99 else tables.fixed(quantiles.median(p99), 1),
                     tables.fixed(quantiles.median([f["median"] for f in figures]), 1),
                     tables.fixed(quantiles.median(cpu), 1) if cpu else "-"])
    text = tables.render(HEADER, rows)
    if short:
        shortest = min(len(r["frame_trace_ms"]) for r in records)
        text += f"\n\np99 \"-\": {quantiles.tail_reason(shortest)}."
    return text


def write(records, facts, out):
    m, s = facts["machine"], facts["settings"]
    first = records[0]
    text = "\n".join([
        f"# Worst frame per T/R state, {m['date']}",
        "",
        f"{m['online_cpus']} CPUs ({m['cpu_model']}), pinned to: {m['cores_asked'] or 'all'}, llvmpipe threads: "
        f"{m['llvmpipe_threads']}; load average {s.get('load_before', '-')} before, {s.get('load_after', '-')} after",
        f"{first.get('gl_renderer')}, {m['kernel']}, commit {m['git_commit']}",
        f"{s['rounds']} rounds of {s['frames']} frames per state (after {s['warmup']} warm-up). Worst: the longest "
        "frame of each round's run, as median [lowest - highest] over the rounds; quantiles of type 7 "
        "(linear between order statistics).",
        "",
        table(records),
    ]) + "\n"
    write_whole(os.path.join(out, "states.md"), text)
    return text
