# The sweep's results.json from its records (slurped; each has its point, round and field) and
# the list of points that failed or were cut short: the machine, the settings, one summary per
# point (mode, technique, side), the shape of every technique's curve, and every record.
#
# A point's frame time is the median of all its measured frames, pooled over the rounds; its
# interval is the distribution-free 95 % confidence interval of that median (order statistics:
# ranks n/2 -/+ 0.98 sqrt(n)), so it needs no assumption about how frame times spread.

def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
def median_interval:
  sort as $s | ($s | length) as $n
  | [($s[[0, ($n / 2 - 0.98 * ($n | sqrt) | floor)] | max]),
     ($s[[$n - 1, ($n / 2 + 0.98 * ($n | sqrt) | ceil)] | min])];
# Two-sided 95 % quantiles of Student's t by degrees of freedom (1 to 30; beyond, 2.0).
def t95: [12.71, 4.30, 3.18, 2.78, 2.57, 2.45, 2.36, 2.31, 2.26, 2.23, 2.20, 2.18, 2.16, 2.14,
          2.13, 2.12, 2.11, 2.10, 2.09, 2.09, 2.08, 2.07, 2.07, 2.06, 2.06, 2.06, 2.05, 2.05,
          2.05, 2.04] as $t | if . < 1 then null elif . <= 30 then $t[. - 1] else 2.0 end;
# Least squares line through [[x, y], ...]: slope and intercept with their 95 % half-widths.
def fit:
  length as $n
  | (map(.[0]) | add / $n) as $mx | (map(.[1]) | add / $n) as $my
  | (map(pow(.[0] - $mx; 2)) | add) as $sxx
  | if $n < 3 or $sxx == 0 then null else
      (map((.[0] - $mx) * (.[1] - $my)) | add / $sxx) as $b
      | ($my - $b * $mx) as $a
      | (map(pow(.[1] - $a - $b * .[0]; 2)) | add / ($n - 2) | sqrt) as $sd
      | (($n - 2) | t95) as $t
      | {slope: $b, slope_pm: ($t * $sd / ($sxx | sqrt)), intercept: $a,
         intercept_pm: ($t * $sd * (1 / $n + $mx * $mx / $sxx | sqrt)), n: $n}
    end;
def loglog: map([(.[0] | log), (.[1] | log)]) | fit;

. as $records
| [$records[] | select(.incomplete | not)] as $done
| ($done | group_by([.mode, .field.technique, .field.side]) | map(
    (map(.frame_trace_ms) | add) as $frames
    | ($frames | median_interval) as $ci
    | (.[0].field.cubes) as $cubes
    | {
        mode: .[0].mode,
        technique: .[0].field.technique,
        side: .[0].field.side,
        cubes: $cubes,
        rounds: length,
        batches: .[0].field.batches,
        instances_per_batch: .[0].field.instances_per_batch,
        frame_ms: {median: ($frames | median), low: $ci[0], high: $ci[1],
                   round_medians: map(.frame_ms.median)},
        ns_per_cube: (($frames | median) * 1e6 / $cubes),
        peak_rss_kb: (map(.peak_rss_kb) | median),
        exec_to_first_frame_ms: (map(.startup_ms.exec_to_first_frame) | median),
        field_ms: (map(.startup_ms.field) | median),
        own_work_share: (map(.own_work.share) | median)
      })) as $points
| ($points | map(select(.technique == "entities")) | map({key: (.mode + ":" + (.side | tostring)), value: .frame_ms.median}) | from_entries) as $entities
| ($points | map(. + {ratio_to_entities: ($entities[.mode + ":" + (.side | tostring)] as $e | if $e then .frame_ms.median / $e else null end)})) as $points
| {
    machine: $machine,
    settings: $settings,
    points: $points,
    # Per technique and mode: the log-log slope of frame time against cubes over every round's
    # median; the fixed floor and the cost per cube of the straight line frame = floor + k cubes;
    # the bend where that line's two terms are equal (k cubes = floor, the side where its log-log
    # slope passes 1/2: below it the floor rules, above it the cubes), none unless both terms are
    # above zero and k's interval is too (a flat curve has no bend); and the log-log slope of
    # start-up (exec to first frame) against cubes.
    curves: ($done | group_by([.mode, .field.technique]) | map(
      (map([.field.cubes, .frame_ms.median])) as $xy
      | ($xy | loglog) as $ll
      | ($xy | fit) as $lin
      | (map([.field.cubes, .startup_ms.exec_to_first_frame]) | loglog) as $su
      | {
          mode: .[0].mode,
          technique: .[0].field.technique,
          sides: (map(.field.side) | unique),
          frame_slope: (if $ll then {value: $ll.slope, pm: $ll.slope_pm} else null end),
          floor_ms: (if $lin then {value: $lin.intercept, pm: $lin.intercept_pm} else null end),
          ns_per_cube_fit: (if $lin then {value: ($lin.slope * 1e6), pm: ($lin.slope_pm * 1e6)} else null end),
          bend_side: (if $lin and $lin.intercept > 0 and $lin.slope - $lin.slope_pm > 0
                      then ($lin.intercept / $lin.slope | sqrt) else null end),
          startup_slope: (if $su then {value: $su.slope, pm: $su.slope_pm} else null end)
        })),
    failures: $failures,
    records: $records
  }
