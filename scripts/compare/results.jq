# The compare's results.json from the records of one run (slurped, each with its round and the load
# average at its start and end): the machine, the settings, one summary per row in the order the
# rows ran, the failed runs and every record. Figures across rounds are medians; the spread is that
# of the rounds' own medians. kestrin_compare_intervals adds the intervals and ratios afterwards.

def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
def row_name: .variant + (if .tuning then "_tuned_" + .tuning else "" end);

. as $records
| [$order[] as $name | $records | map(select(row_name == $name)) | select(length > 0)
   | {
       row: (.[0] | row_name),
       variant: .[0].variant,
       tuning: .[0].tuning,
       label: .[0].label,
       rounds: length,
       frame_ms: {
         median: map(.frame_ms.median) | median,
         min: map(.frame_ms.median) | min,
         max: map(.frame_ms.median) | max,
         p95: map(.frame_ms.p95) | median,
         p99: map(.frame_ms.p99) | median
       },
       low_1pct_fps: map(.low_1pct_fps) | median,
       exec_to_first_frame_ms: map(.startup_ms.exec_to_first_frame) | median,
       highest_load_average: (map(.load_average.start, .load_average["end"]) | max),
       busy: ((map(.load_average.start, .load_average["end"]) | max) > $online)
     }] as $rows
| {
    machine: {
      online_cpus: $online,
      cpus: $records[0].cpus,
      pinned_to: ($records | map(.pinned_to) | unique | join(" / ")),
      cpu_model: $cpu,
      kernel: $kernel,
      gl_renderer: $records[0].gl_renderer,
      render_system: $records[0].render_system,
      engine_version: $records[0].engine.version,
      cores_asked: (if $cores == "" then null else $cores end),
      llvmpipe_threads: $threads,
      load_average: {start: $records[0].load_average.start, "end": $records[-1].load_average["end"]},
      date: $date,
      git_commit: $commit
    },
    settings: {rounds: $rounds, frames: $frames, warmup: $warmup},
    rows: $rows,
    failures: $failures,
    records: $records
  }
