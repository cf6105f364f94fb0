# results.md from the compare's results.json: the machine, then one table row per benchmark row,
# columns padded so that the table also reads well in a terminal.

def fixed($digits):
  if . == null then "-"
  else (. * pow(10; $digits) | round | tostring) as $n
    | if $digits == 0 then $n
      else ([range([0, $digits + 1 - ($n | length)] | max)] | map("0") | add // "") + $n
        | .[:-$digits] + "." + .[-$digits:]
      end
  end;
def pad($width): . + ([range([0, $width - length] | max)] | map(" ") | add // "");

.machine as $m
| .settings as $s
| ["Variant", "Median frame (ms)", "Spread of rounds (ms)", "p95 (ms)", "p99 (ms)", "1% low (fps)",
   "Exec to first frame (ms)", "Engine's same steps (ms)", "Frame time / v1_static"] as $header
| [.rows[] | [
    .label,
    (.frame_ms.median | fixed(1)),
    ((.frame_ms.min | fixed(1)) + " - " + (.frame_ms.max | fixed(1))),
    (.frame_ms.p95 | fixed(1)),
    (.frame_ms.p99 | fixed(1)),
    (.low_1pct_fps | fixed(1)),
    (.exec_to_first_frame_ms | fixed(0)),
    (.engine_same_steps_ms | fixed(0)),
    (.ratio_to_v1_static | fixed(2))
  ]] as $cells
| ([$header] + $cells) as $table
| [range($header | length) as $c | $table | map(.[$c] | length) | max] as $widths
| def line: [range(length) as $c | .[$c] | pad($widths[$c])] | "| " + join(" | ") + " |";
  "# Kestrin compare, \($m.date)",
  "",
  "\($m.nproc) CPUs (\($m.cpu_model)), pinned to: \($m.cores), llvmpipe threads: \($m.llvmpipe_threads)",
  "\($m.gl_renderer), \($m.render_system), OGRE \($m.engine_version), \($m.kernel), commit \($m.git_commit)",
  "Rounds: \($s.rounds); frames per run: \($s.warmup) warm-up, \($s.frames) measured. Figures are medians over the rounds; the spread is that of the rounds' medians.",
  "",
  ($header | line),
  ($widths | map([range(.)] | map("-") | add) | "|-" + join("-|-") + "-|"),
  ($cells[] | line)
