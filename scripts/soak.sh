#!/usr/bin/env bash
# Soak test of the dynamic executables (not part of the default tests):
#   scripts/soak.sh [MINUTES]            (default 10 per executable)
#   BUILD_DIR=/tmp/elsewhere scripts/soak.sh 10
# Runs kestrin_v1_dynamic and kestrin_v2_dynamic one after the other, each from a fresh copy of
# the stage on an X display of its own, pressing F, T, R, P and Print Screen in turn every few
# seconds. It samples resident memory and open files; after the first minute of warm-up it prints
# their range and fails if resident memory grows by more than 2 % or open files grow.
# Screenshots are counted and deleted as they come: they are the program's output, not the soak's.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly keys=(f t r p Print)
readonly interval=2.5    # seconds from one key press to the next; one sample each
readonly maxGrowth=2     # per cent of resident memory

# The program under soak, for alive and the exit trap.
pid='' program='' directory=''

# Whether the program still runs; if not, says so with its standard error.
alive() {
    kill -0 "$pid" 2>/dev/null && return 0
    echo "$program $1:" >&2
    cat "$directory.err" >&2
    return 1
}

# One executable on the current display: $1 the executable, $2 its working directory (a copy of
# the stage), $3 minutes.
soakOne() {
    local executable=$1 minutes=$3
    local duration=$((minutes * 60))
    local warmup=$((duration >= 120 ? 60 : duration / 4))
    program=$(basename "$executable")
    directory=$2
    cd "$directory"
    "$executable" >"$directory.out" 2>"$directory.err" &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT

    until grep -qs "Initializing OIS" Ogre.log &&
        xwininfo -root -children | grep -q '"OGRE Render Window"'; do
        alive "ended before rendering" || return 1
        sleep 0.2
    done

    local started=$SECONDS presses=0 screenshots=0 samples="$directory.samples"
    : >"$samples"
    while ((SECONDS - started < duration)); do
        local key=${keys[presses % ${#keys[@]}]}
        xdotool keydown "$key"; sleep 0.15; xdotool keyup "$key"
        presses=$((presses + 1))
        sleep "$interval"
        alive "ended during the soak" || return 1
        for shot in screenshot_*.png; do
            [ -e "$shot" ] || continue
            rm -f -- "$shot"
            screenshots=$((screenshots + 1))
        done
        local rss files
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
        files=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
        echo "$((SECONDS - started)) $rss $files" >>"$samples"
    done

    xdotool keydown q; sleep 0.15; xdotool keyup q
    local code=0
    wait "$pid" || code=$?
    trap - EXIT
    if [ "$code" -ne 0 ]; then
        echo "$program exited with $code:" >&2
        cat "$directory.err" >&2
        return 1
    fi

    # Start and end are the medians of the first and the last tenth of the samples after warm-up,
    # so that one allocation spike does not decide.
    awk -v program="$program" -v minutes="$minutes" -v warmup="$warmup" -v presses="$presses" \
        -v screenshots="$screenshots" -v maxGrowth="$maxGrowth" '
        function median(values, from, to,    n, i, j, sorted, t) {
            n = 0
            for (i = from; i <= to; i++) sorted[++n] = values[i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
                t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
            }
            return sorted[int((n + 1) / 2)]
        }
        $1 >= warmup { n++; rss[n] = $2; files[n] = $3 }
        END {
            if (n < 10) {
                printf "%s: too few samples after warm-up (%d)\n", program, n
                exit 1
            }
            minRss = maxRss = rss[1]; minFiles = maxFiles = files[1]
            for (i = 1; i <= n; i++) {
                if (rss[i] < minRss) minRss = rss[i]
                if (rss[i] > maxRss) maxRss = rss[i]
                if (files[i] < minFiles) minFiles = files[i]
                if (files[i] > maxFiles) maxFiles = files[i]
            }
            tenth = int(n / 10)
            startRss = median(rss, 1, tenth); endRss = median(rss, n - tenth + 1, n)
            startFiles = median(files, 1, tenth); endFiles = median(files, n - tenth + 1, n)
            growth = (endRss - startRss) * 100 / startRss
            printf "%s: %d min, %d samples after %d s warm-up, %d key presses, %d screenshots\n",
                program, minutes, n, warmup, presses, screenshots
            printf "  resident memory: min %.1f MiB, max %.1f MiB, spread %.2f %%\n",
                minRss / 1024, maxRss / 1024, (maxRss - minRss) * 100 / minRss
            printf "  resident memory: start %.1f MiB, end %.1f MiB, growth %+.2f %%\n",
                startRss / 1024, endRss / 1024, growth
            printf "  open files: min %d, max %d, start %d, end %d\n",
                minFiles, maxFiles, startFiles, endFiles
            failed = 0
            if (growth > maxGrowth) {
                printf "  FAIL: resident memory grew by more than %d %%\n", maxGrowth
                failed = 1
            }
            if (endFiles > startFiles) {
                print "  FAIL: open files grew"
                failed = 1
            }
            exit failed
        }' "$samples"
}

if [ -n "${KESTRIN_SOAK_PROGRAM:-}" ]; then
    soakOne "$KESTRIN_SOAK_PROGRAM" "$KESTRIN_SOAK_DIRECTORY" "$KESTRIN_SOAK_MINUTES"
    exit
fi

minutes=${1:-10}
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/soak.sh [MINUTES]" >&2; exit 2; }
build=${BUILD_DIR:-build}

scripts/install-deps.sh
buildLog=$(mktemp)
if ! { cmake -S . -B "$build" -DBUILD_TESTING=OFF && cmake --build "$build" -j"$(nproc)"; } \
    >"$buildLog" 2>&1; then
    cat "$buildLog" >&2
    rm -f "$buildLog"
    exit 1
fi
rm -f "$buildLog"
stage=$(cd "$build/stage" && pwd)

status=0
for program in kestrin_v1_dynamic kestrin_v2_dynamic; do
    directory=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-soak-XXXXXX")
    cp "$stage/plugins.cfg" "$stage/ogre.cfg" "$stage/resources.cfg" "$directory/"
    ln -s "$stage/media" "$directory/media"
    KESTRIN_SOAK_PROGRAM=$stage/$program KESTRIN_SOAK_DIRECTORY=$directory \
        KESTRIN_SOAK_MINUTES=$minutes tests/support/with-display.sh "$0" || status=1
    rm -rf "$directory" "$directory".{out,err,samples}
done
exit $status
