# The compare's results.json from the records of one run (slurped, each with its round): the
# machine, the settings, one summary per row in the order the rows ran, and every record.
# Figures across rounds are medians; the spread is that of the rounds' own medians.

def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
def row_name: .variant + (if .tuning then "_tuned_" + .tuning else "" end);

. as $records
| ($order | map(split(":") | .[0] + (if .[1] != "" then "_tuned_" + .[1] else "" end))) as $names
| [$names[] as $name | $records | map(select(row_name == $name)) | select(length > 0)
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
       engine_same_steps_ms: map(.startup_ms.engine_same_steps) | median
     }] as $rows
| ($rows | map(select(.row == "v1_static")) | first | .frame_ms.median) as $baseline
| {
    machine: {
      nproc: ($nproc | tonumber),
      cpu_model: $cpu,
      kernel: $kernel,
      gl_renderer: $records[0].gl_renderer,
      render_system: $records[0].render_system,
      engine_version: $records[0].engine.version,
      cores: $cores,
      llvmpipe_threads: $threads,
      date: $date,
      git_commit: $commit
    },
    settings: {rounds: $rounds, frames: $frames, warmup: $warmup},
    rows: $rows | map(. + {ratio_to_v1_static: (if $baseline then .frame_ms.median / $baseline else null end)}),
    records: $records
  }
