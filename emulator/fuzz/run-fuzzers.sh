#!/bin/bash
# Runs every fuzz program in BUILD (or only the TARGETs named) for SECONDS each, from a working copy of
# its committed seed corpus (new inputs stay in BUILD, not in the source
# tree). An input that crashes, hangs or takes too much memory lands in
# BUILD/findings/TARGET; the fuzzer then starts again for the time left, so
# one finding does not end a target's run. Prints, per target, the inputs
# run, the time and the findings; exits 1 if there were any.
set -uo pipefail
build=$1
seconds=$2
shift 2
only=" $* "
here=$(cd "$(dirname "$0")" && pwd)
# At most this many restarts after findings, so a target that fails at once
# on every input does not spin.
max_runs=8
# Reports with function names, which the leak suppressions match.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-19/bin/llvm-symbolizer}
total_findings=0
for program in "$build"/fuzz/fuzz-*; do
    target=${program##*/fuzz-}
    [ "$only" = "  " ] || [[ "$only" == *" $target "* ]] || continue
    work=$build/corpus/$target
    findings=$build/findings/$target
    log=$build/logs/$target.log
    mkdir -p "$work" "$findings" "$build/logs"
    : > "$log"
    start=$(date +%s)
    for ((run = 0; run < max_runs; run++)); do
        left=$((seconds - ($(date +%s) - start)))
        ((left > 0)) || break
        # -timeout: a hang; -rss_limit_mb / -malloc_limit_mb: unbounded memory.
        ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$here/../sanitize/lsan.supp \
            "$program" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
            -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$here/$target/corpus" >>"$log" 2>&1
        [ $? -eq 0 ] && break
    done
    runs=$(grep -h '^stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
    found=$(find "$findings" -type f | wc -l)
    total_findings=$((total_findings + found))
    line=$(printf '%-13s %10s inputs in %4s s, %s findings' "$target" "$runs" "$(($(date +%s) - start))" "$found")
    echo "$line"
done
echo "fuzz: ${total_findings} findings in all; each is in $build/findings/TARGET (log in $build/logs)."
if ((total_findings > 0)); then
    echo "Keep each as a regression: copy it to emulator/fuzz/TARGET/regressions/ with the mend."
    exit 1
fi
