#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 600) from its kept corpus in fuzz/corpus/<target>. New
# inputs that reach new code are kept there (with FUZZ_KEEP=0, as in the test command, they go to a
# scratch folder instead); a crashing input is written to fuzz/crashes/ and fails the run.
#   fuzz/run.sh [SECONDS] [BUILD]     BUILD: the fuzz build folder (build/fuzz)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:-600}"
build="${2:-$here/../build/fuzz}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
for target in fuzz_database fuzz_image fuzz_text fuzz_exchanges fuzz_transfer fuzz_record; do
    mkdir -p "$here/corpus/$target" "$here/crashes"
    corpus=("$here/corpus/$target")
    [ "${FUZZ_KEEP:-1}" = 0 ] && corpus=("$scratch/$target" "$here/corpus/$target") && mkdir -p "$scratch/$target"
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$target" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$here/crashes/$target-" -print_final_stats=1 \
        "${corpus[@]}" >"$scratch/$target.log" 2>&1
    result=$?
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" | grep -o '[0-9]*$')"
    cov="$(grep -o 'cov: [0-9]*' "$scratch/$target.log" | tail -1)"
    echo "$target: ${seconds}s, ${runs:-0} runs, ${cov:-cov: ?}, exit $result"
    if [ "$result" -ne 0 ]; then
        grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$target.log" | head -5
        status=1
    fi
done
exit "$status"
