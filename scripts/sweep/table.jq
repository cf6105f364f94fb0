# results.md from the sweep's results.json: the machine, one row per technique, mode and side,
# then the shape of each technique's curve, then what failed or was cut short.

def fixed($digits):
  if . == null then "-"
  else (. * pow(10; $digits) | round) as $r | ($r | fabs | tostring) as $n
    | (if $r < 0 then "-" else "" end) +
      (if $digits == 0 then $n
       else ([range([0, $digits + 1 - ($n | length)] | max)] | map("0") | add // "") + $n
         | .[:-$digits] + "." + .[-$digits:]
       end)
  end;
def pm($digits): if . == null then "-" else (.value | fixed($digits)) + " ± " + (.pm | fixed($digits)) end;
def pad($width): . + ([range([0, $width - length] | max)] | map(" ") | add // "");
def table($header; $cells):
  ([$header] + $cells) as $t
  | [range($header | length) as $c | $t | map(.[$c] | length) | max] as $w
  | def line: [range(length) as $c | .[$c] | pad($w[$c])] | "| " + join(" | ") + " |";
    ($header | line), ($w | map([range(.)] | map("-") | add) | "|-" + join("-|-") + "-|"), ($cells[] | line);

.machine as $m | .settings as $s
| "# Kestrin sweep, \($m.date)",
  "",
  "\($m.nproc) CPUs (\($m.cpu_model)), pinned to: \($m.cores), llvmpipe threads: \($m.llvmpipe_threads)",
  "\($m.gl_renderer), \($m.render_system), OGRE \($m.engine_version), \($m.kernel), commit \($m.git_commit)",
  "Rounds: \($s.rounds); frames per run: \($s.warmup) warm-up, \($s.frames) measured; points interleaved over the rounds.",
  "Frame: median of every measured frame of the point over all rounds, with its distribution-free 95 % interval. Start-up: exec to first frame, median over the rounds. Own work: the benchmark's share of the frame.",
  "",
  table(["Mode", "Technique", "Side", "Cubes", "Batches", "Median frame (ms)", "95 % interval (ms)",
         "ns per cube per frame", "Peak RSS (MiB)", "Start-up (ms)", "Own work", "Frame / entities"];
        [.points | sort_by(.mode, .technique, .side)[] | [
          .mode, .technique, (.side | tostring), (.cubes | tostring), (.batches | tostring),
          (.frame_ms.median | fixed(2)), ((.frame_ms.low | fixed(2)) + " - " + (.frame_ms.high | fixed(2))),
          (.ns_per_cube | fixed(0)), (.peak_rss_kb / 1024 | fixed(0)), (.exec_to_first_frame_ms | fixed(0)),
          ((.own_work_share * 100 | fixed(2)) + " %"), (.ratio_to_entities | fixed(2))]]),
  "",
  "## Curve shape",
  "",
  "Log-log slope of frame time against cubes, least squares over every round's median, ± its 95 % interval; the straight line frame = floor + k × cubes (floor and k with their 95 % intervals); the bend: the side where k × cubes equals the floor, where the line's log-log slope passes 1/2 (below it the fixed floor rules, above it the cubes; none where the interval of k reaches zero: a flat curve does not bend); the log-log slope of start-up against cubes (1: start-up grows as the field does).",
  "",
  table(["Mode", "Technique", "Frame slope", "Floor (ms)", "k (ns per cube)", "Bend side", "Start-up slope"];
        [.curves | sort_by(.mode, .technique)[] | [
          .mode, .technique, (.frame_slope | pm(2)), (.floor_ms | pm(1)), (.ns_per_cube_fit | pm(0)),
          (.bend_side | fixed(0)), (.startup_slope | pm(2))]]),
  (if (.failures | length) > 0 then
     "", "## Points not measured", "",
     (.failures[] | "- \(.point), round \(.round): \(.reason) (log: \(.log))")
   else empty end)
