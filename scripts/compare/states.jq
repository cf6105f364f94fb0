# The table of scripts/states.sh from its records (slurped, each with its round): one row per
# variant and T/R state in the order they ran, figures over that row's rounds. The process's CPU
# time tells work from waiting: a frame the machine held up adds wall time and no CPU time.

def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
def fixed: . * 10 | round / 10 | tostring | if test("\\.") then . else . + ".0" end;
def key: [.variant, .state.filtering, .state.polygon_mode];

. as $records
| (reduce ($records[] | key) as $k ([]; if index([$k]) then . else . + [$k] end)) as $keys
| "| Variant | Filtering (T) | Polygon mode (R) | Worst frame (ms) | p99 (ms) | Median frame (ms) | Process CPU per frame (ms) |",
  "|---|---|---|---|---|---|---|",
  ($keys[] as $k | $records | map(select(key == $k))
   | (map(.frame_ms.max)) as $worst
   | "| \($k[0]) | \($k[1]) | \($k[2]) | \($worst | median | fixed) [\($worst | min | fixed) - \($worst | max | fixed)] | \(map(.frame_ms.p99) | median | fixed) | \(map(.frame_ms.median) | median | fixed) | \(map(.process_cpu_ms_per_frame) | median | fixed) |")
