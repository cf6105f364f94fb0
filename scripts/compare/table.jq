# results.md from the compare's results.json: the machine, then one table row per benchmark row,
# columns padded so that the table also reads well in a terminal. Every median and ratio comes
# with its 95 % interval; a ratio whose interval holds 1.0 is marked "n.d.".

def fixed($digits):
  if . == null then "-"
  else (. * pow(10; $digits) | round | tostring) as $n
    | ($n | startswith("-")) as $negative
    | ($n | ltrimstr("-")) as $n
    | (if $negative then "-" else "" end) +
      (if $digits == 0 then $n
       else ([range([0, $digits + 1 - ($n | length)] | max)] | map("0") | add // "") + $n
         | .[:-$digits] + "." + .[-$digits:]
       end)
  end;
def pad($width): . + ([range([0, $width - length] | max)] | map(" ") | add // "");
def with_interval($value; $ci; $digits):
  if $value == null then "-"
  else ($value | fixed($digits)) + (if $ci then " [" + ($ci[0] | fixed($digits)) + "-" + ($ci[1] | fixed($digits)) + "]" else " [n/a]" end)
  end;
def ratio_cell:
  if . == null then "-"
  else with_interval(.value; .ci95; 2) + (if .distinguishable then "" else " n.d." end)
  end;

.machine as $m
| .settings as $s
| ["Row", "Median frame (ms)", "Spread of rounds (ms)", "p95 (ms)", "p99 (ms)", "1% low (fps)",
   "Exec to first frame (ms)", "Frame / bare engine", "Exec to first frame / bare engine",
   "Frame / v1_static", "Roll / matched plain roll"] as $header
| [.rows[] | [
    .label + (if .busy then " (BUSY)" else "" end),
    with_interval(.frame_ms.median; .frame_ms.median_ci95; 1),
    ((.frame_ms.min | fixed(1)) + " - " + (.frame_ms.max | fixed(1))),
    with_interval(.frame_ms.p95; .frame_ms.p95_ci95; 1),
    with_interval(.frame_ms.p99; .frame_ms.p99_ci95; 1),
    with_interval(.low_1pct_fps; .low_1pct_fps_ci95; 1),
    with_interval(.exec_to_first_frame_ms; .exec_to_first_frame_ms_ci95; 0),
    ((.bare_engine.frame_ratio // null) | ratio_cell),
    ((.bare_engine.exec_to_first_frame_ratio // null) | ratio_cell),
    (.ratio_to_v1_static | ratio_cell),
    ((.roll_vs_plain // null) | ratio_cell)
  ]] as $cells
| ([$header] + $cells) as $table
| [range($header | length) as $c | $table | map(.[$c] | length) | max] as $widths
| [.rows[] | select(.busy)] as $busy
| def line: [range(length) as $c | .[$c] | pad($widths[$c])] | "| " + join(" | ") + " |";
  "# Kestrin compare, \($m.date)",
  "",
  "\($m.online_cpus) CPUs online (\($m.cpu_model)); the runs could use \($m.cpus), pinned to: \($m.pinned_to) (the processes' own affinity); llvmpipe threads: \($m.llvmpipe_threads); load average \($m.load_average.start) at the start, \($m.load_average["end"]) at the end",
  "\($m.gl_renderer), \($m.render_system), OGRE \($m.engine_version), \($m.kernel), commit \($m.git_commit)",
  "Rounds: \($s.rounds); frames per run: \($s.warmup) warm-up, \($s.frames) measured. Figures are medians over the rounds; the spread is that of the rounds' medians.",
  "[a-b]: 95 % interval, \($s.intervals). n.d.: not distinguishable, the ratio's interval holds 1.0. [n/a]: one value in all, nothing to draw an interval from.",
  (if $s.rounds < 2 then "One round: the intervals show the spread of the frames only, not that between runs; use --rounds 2 or more." else empty end),
  "Bare engine: the same scene on OGRE alone (kestrin_plain_field), no overlay, no input, no start-up checks; each row is set against the bare row of its kind of scene. Exec to first frame: from the exec of each row's own process to its first swapped frame, one clock for every row.",
  "",
  ($header | line),
  ($widths | map([range(.)] | map("-") | add) | "|-" + join("-|-") + "-|"),
  ($cells[] | line),
  (if ($busy | length) > 0 then
     "", "Warning: the machine was busy during \($busy | map(.row) | join(", ")) (BUSY): a load average above its \($m.online_cpus) CPUs (highest \($busy | map(.highest_load_average) | max)); their figures include other work's."
   else empty end),
  (if (.failures | length) > 0 then "", "Failed runs (not in the figures):", (.failures[] | "- " + .) else empty end)
