# results.md of the instruction count from its results.json.
#
#   jq -r -f table.jq results.json

def millions: if . == null then "" else (. / 1e5 | round / 10 | tostring) end;
def count: round | tostring;
def ratio: if . == null then "" else (. * 1000 | round / 1000 | tostring) end;
def pct: . * 10000 | round / 10000 | tostring + " %";
def short_name: if length > 110 then .[:107] + "..." else . end;

def categories: ["own", "engine", "input", "gl", "c_cpp", "other"];
def split_table($scope):
    "| row | own code | engine (libOgre*, plug-ins) | input (libOIS) | GL driver and rasteriser | C and C++ libraries | other |",
    "|---|---|---|---|---|---|---|",
    (.rows[] | select(.status == "counted") | .[$scope].categories as $c
     | "| \(.row) | " + ([categories[] | $c[.] // 0 | millions] | join(" | ")) + " |");

.machine as $machine | .settings as $s
| "# Instructions per frame and per start-up",
  "",
  "Counted by callgrind (\($machine.valgrind)) over every thread, llvmpipe's raster threads included: LP_NUM_THREADS=\($s.lp_num_threads), each run pinned to \($s.cpus_per_run) CPUs and on an X server of its own, Mesa's shader cache off, one malloc arena. Machine: \($machine.nproc) CPUs, \($machine.cpu_model), \($machine.gl_renderer // "renderer unknown"), OGRE \($machine.engine_version // "?"), \($machine.kernel); \($machine.date), commit \($machine.git_commit).",
  "",
  "Per frame: (I_long - I_short) / (F_long - F_short) from two runs of each row with \($s.warmup_frames) warm-up and \($s.measured_frames.short) or \($s.measured_frames.long) measured frames; I counts from exec to the end of the last measured frame, F the frames up to there (the first, warm-up and measured ones); what a program draws after them for its own comparisons is not counted. Start-up: exec to the end of the first frame, counted as it happens (callgrind dumps its counts each time Ogre::Root::renderOneFrame(), or the frame function of a row that draws without the engine, returns) in the short run; \"two runs\" is how far the long run's count of the same span lies from it. Millions of instructions.",
  "",
  "| row | per frame | × \($s.against) | start-up | × \($s.against) | start-up, two runs |",
  "|---|---|---|---|---|---|",
  (.rows[]
   | if .status == "counted" then
         "| \(.row) | \(.per_frame.instructions | millions) | \(.ratio_to_bare.per_frame | ratio) | \(.startup.instructions | millions) | \(.ratio_to_bare.startup | ratio) | \(.startup.difference_pct | pct) |"
     elif .status == "failed" then "| \(.row) | failed under the counter: \(.log) | | | | |"
     else "| \(.row) | not counted (interrupted) | | | | |" end),
  "",
  (if .repeat then
       "Repeat: \(.repeat.row)'s short run counted twice: \(.repeat.first | millions) and \(.repeat.second | millions) M instructions, \(.repeat.difference_pct | pct) apart."
   else "Repeat: no row counted twice." end),
  (if ([.rows[] | select(.ratio_to_bare != null)] | length) == 0 then
       "", "No row to set against (\($s.against)) was counted: no ratios."
   else empty end),
  "",
  "## Per frame, by who spends them (M)",
  "",
  split_table("per_frame"),
  "",
  "## Start-up, by who spends them (M)",
  "",
  split_table("startup"),
  "",
  "## Top functions (instructions)",
  "",
  (.rows[] | select(.status == "counted")
   | "### \(.row)",
     "",
     (["per_frame", "startup"][] as $scope | .[$scope] as $figures
      | ($scope | if . == "per_frame" then "per frame" else "start-up" end) as $scope_name
      | (if ($figures.top_added | length) > 0 then
             "Added against \(.bare_row), \($scope_name):", "",
             ($figures.top_added[:5][] | "- \(.instructions | count)  \(.function | short_name)"), ""
         else empty end),
        "Own code, \($scope_name):", "",
        ($figures.top_own[:5][] | "- \(.instructions | count)  \(.function | short_name)"), "")),
  (if .interrupted then "Interrupted: only the rows finished before are counted." else empty end),
  "Took \(.seconds) s, \($s.runs_at_a_time) runs at a time."
