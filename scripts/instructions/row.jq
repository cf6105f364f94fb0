# A counted row's record from its summary: the lines of row-costs.awk without the function lines,
# then its top lines "SCOPE<tab>own|added<tab>FUNCTION<tab>IR", largest first.
#
#   jq -R -s --arg row NAME --arg program FILE --arg arguments ARGS --arg bare BARE_ROW \
#       --argjson seconds '{"short": S, "long": S}' -f row.jq SUMMARY

def number: tonumber;

split("\n") | map(select(length > 0) | split("\t")) as $lines
| ($lines | map(select(.[0] == "frames"))[0]) as $frames
| ($lines | map(select(.[0] == "instructions"))[0]) as $instructions
| ($lines | map(select(.[0] == "startup_long"))[0][1] | number) as $startup_long
| def kind($scope; $kind): $lines | map(select(.[0] == $scope and .[1] == $kind));
  def map_of($scope; $kind): kind($scope; $kind) | map({key: .[2], value: (.[3] | number)}) | from_entries;
  def list_of($scope; $kind): kind($scope; $kind) | map({function: .[2], instructions: (.[3] | number)});
  # Objects below a ten-thousandth of the scope's count stay in their category's figure only.
  def objects($scope; $total):
      map_of($scope; "object") | with_entries(select((.value | fabs) >= $total / 10000));
  def scope($scope; $total):
      {instructions: $total,
       categories: map_of($scope; "category"),
       objects: objects($scope; $total),
       top_own: list_of($scope; "own"),
       top_added: list_of($scope; "added")};
  (($instructions[2] | number) - ($instructions[1] | number)) as $extra_instructions
| (($frames[2] | number) - ($frames[1] | number)) as $extra_frames
| (map_of("startup"; "category") | add) as $startup
| {row: $row,
   status: "counted",
   program: $program,
   arguments: $arguments,
   bare_row: (if $bare == "" then null else $bare end),
   frames: {short: ($frames[1] | number), long: ($frames[2] | number)},
   instructions: {short: ($instructions[1] | number), long: ($instructions[2] | number)},
   per_frame: scope("per_frame"; $extra_instructions / $extra_frames),
   startup: (scope("startup"; $startup)
             + {long_run: $startup_long,
                difference_pct: (100 * (($startup_long - $startup) | fabs) / $startup)}),
   seconds: $seconds}
