"""The worst frames per filtering (T) and polygon (R) state (scripts/states.sh): one row per
variant and state in the order they ran, figures over that row's rounds. The process's CPU time
tells work from waiting: a frame the machine held up adds wall time and no CPU time."""

import os

from . import kinds, quantiles, runs, tables
from .publish import write_whole

HEADER = ["Variant", "Filtering (T)", "Polygon mode (R)", "Worst frame (ms)", "p99 (ms)",
          "Median frame (ms)", "Process CPU per frame (ms)"]


def key(record):
    state = record.get("state") or {}
    return record["variant"], state.get("filtering", "-"), state.get("polygon_mode", "-")


def state_rows(records):
    """Per variant and state, in the order they ran: the figures over the rounds' runs."""
    keys = []
    for record in records:
        if key(record) not in keys:
            keys.append(key(record))
    return [state_row(k, [r for r in records if key(r) == k]) for k in keys]


def state_row(k, runs):
    worst = [max(r["frame_trace_ms"]) for r in runs]
    figures = [quantiles.frame_figures(r["frame_trace_ms"]) for r in runs]
    p99 = [f["p99"] for f in figures]
    cpu = [r["process_cpu_ms_per_frame"] for r in runs if r.get("process_cpu_ms_per_frame") is not None]
    return {"variant": k[0], "filtering": k[1], "polygon_mode": k[2], "rounds": len(runs),
            "worst_frame_ms": {"median": quantiles.median(worst), "min": min(worst), "max": max(worst)},
            "p99_ms": None if None in p99 else quantiles.median(p99),
            "median_frame_ms": quantiles.median([f["median"] for f in figures]),
            "process_cpu_ms_per_frame": quantiles.median(cpu) if cpu else None}


def optional(value):
    return "-" if value is None else tables.fixed(value, 1)


def table(records, rows):
    worst = [row["worst_frame_ms"] for row in rows]
    cells = [[row["variant"], row["filtering"], row["polygon_mode"],
              f"{tables.fixed(w['median'], 1)} [{tables.fixed(w['min'], 1)} - {tables.fixed(w['max'], 1)}]",
              optional(row["p99_ms"]), tables.fixed(row["median_frame_ms"], 1),
              optional(row["process_cpu_ms_per_frame"])] for row, w in zip(rows, worst)]
    text = tables.render(HEADER, cells)
    if any(row["p99_ms"] is None for row in rows):
        shortest = min(len(r["frame_trace_ms"]) for r in records)
        text += f"\n\np99 \"-\": {quantiles.tail_reason(shortest)}."
    return text


def write(records, facts, out):
    m, s = facts["machine"], facts["settings"]
    first = records[0]
    rows = state_rows(records)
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
        table(records, rows),
    ]) + "\n"
    results = {**kinds.stamp(kinds.STATES), "machine": m, "settings": s, "rows": rows, "records": records}
    runs.write_json(os.path.join(out, "results.json"), results)
    write_whole(os.path.join(out, "states.md"), text)
    return text
