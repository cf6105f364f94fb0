#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a tree of its own and
# runs all tests under them. Any report fails the run: a memory error, undefined behaviour or a
# leak at exit, in a test or in a program a test starts.
#
#   scripts/test-sanitized.sh [CTEST ARGUMENTS]      e.g. -R end_to_end_tests
#
# BUILD_DIR  build tree (default build-sanitized)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-sanitized}
# Every AddressSanitizer and LeakSanitizer report lands here as report.<program>.<pid>, so that none
# is lost in a captured stderr and expected failures see only their own messages. Writable for all:
# one test runs its program as "nobody". UBSan, a runtime of its own beside GCC's ASan, writes to
# standard error only; its exit code still fails the test.
reports=$(mkdir -p "$build" && cd "$build" && pwd)/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
chmod 1777 "$reports"

# 86: no program of the project exits with it, so a report in a started program reads as an
# unexpected exit code to the test that started it (expected failures exit with 1).
report_code=86
common=exitcode=$report_code:log_path=$reports/report:log_exe_name=1
# Allocation stacks keep the fast unwinder: the exact one deadlocks inside llvmpipe, whose JIT
# allocates while it holds the unwinder's lock to register its code.
# alloc_dealloc_mismatch=0: the engine's PNG codec frees its malloc'd buffer with delete[]
# (Codec_STBI via MemoryDataStream::close) and this runtime cannot suppress that by stack.
# intercept_tls_get_addr=0: the runtime's record of the GL driver's dynamic TLS goes wrong under load
# and LeakSanitizer then crashes scanning it at exit; static TLS, the project's own, is still scanned.
export ASAN_OPTIONS=$common:halt_on_error=1:detect_leaks=1:alloc_dealloc_mismatch=0:intercept_tls_get_addr=0:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=$common:halt_on_error=1:print_stacktrace=1

# Runs at every exit, also when the build stops: the tool that writes the media at build time is
# sanitized too.
listReports() {
    local status=$?
    local found=("$reports"/report.*)
    for report in "${found[@]}"; do
        echo "=== sanitizer report: ${report##*/}"
        cat "$report"
    done
    if [ ${#found[@]} -gt 0 ]; then
        echo "${#found[@]} sanitizer report(s) in $reports" >&2
        [ $status -ne 0 ] || status=1
    fi
    exit $status
}
shopt -s nullglob
trap listReports EXIT

scripts/install-deps.sh
cmake -S . -B "$build" -DBUILD_TESTING=ON -DKESTRIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure "$@"
