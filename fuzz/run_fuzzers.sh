#!/bin/bash
# Runs both fuzz targets side by side, then folds into the committed seed corpora the
# inputs that reach new code (libFuzzer's -merge=1 keeps a minimal set). Run by hand:
#
#     fuzz/run_fuzzers.sh [build-folder] [seconds] [workers-per-target]
#
# Defaults: build-fuzz, 600 s, 3 workers; FUZZ_TARGETS="ini_reader_fuzz" runs one of them. Logs and any crash go to /tmp/atalaya-fuzz/<target>/
# (FUZZ_OUT=folder puts them elsewhere); a crash is a failure: keep its file as a regression seed in fuzz/corpus/<target>/.
# FUZZ_MERGE=0 leaves the committed corpora as they are (the test command runs it so).
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build-fuzz}" && pwd)
seconds=${2:-600}
workers=${3:-3}
out=${FUZZ_OUT:-/tmp/atalaya-fuzz}
merge=${FUZZ_MERGE:-1}

declare -A options=(
    [ini_reader_fuzz]="-max_len=4096 -timeout=10 -dict=$repo/fuzz/ini_reader_fuzz.dict"
    [icmp_decoder_fuzz]="-max_len=2048 -timeout=10"
)
declare -A pids=()
targets=${FUZZ_TARGETS:-${!options[*]}}
for target in $targets; do
    [ -x "$build/fuzz/$target" ] || { echo "$target: not built in $build/fuzz" >&2; exit 1; }
    rm -f "$out/$target"/fuzz-*.log
    mkdir -p "$out/$target/corpus" "$out/$target/crashes"
    cp -n "$repo/fuzz/corpus/$target/"* "$out/$target/corpus/" 2>/dev/null
    (
        cd "$out/$target" &&
        "$build/fuzz/$target" ${options[$target]} -jobs="$workers" -workers="$workers" \
            -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/$target/crashes/" corpus \
            > run.log 2>&1
    ) &
    pids[$target]=$!
done

status=0
for target in $targets; do
    wait "${pids[$target]}"
    exit_code=$?
    crashes=$(find "$out/$target/crashes" -type f | wc -l)
    execs=$(grep -h "stat::number_of_executed_units" "$out/$target"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
    echo "$target: $execs runs in ${seconds}s x $workers workers, $crashes crash files, exit code $exit_code"
    # A target that ran nothing, ended with an error or left a crash file fails the run.
    if [ "$crashes" != 0 ] || [ "$exit_code" != 0 ] || [ "$execs" = 0 ]; then
        status=1
        tail -n 30 "$out/$target"/fuzz-*.log >&2
    fi
    [ "$merge" = 1 ] || continue
    # Fold in only the inputs that reach something the committed corpus does not.
    "$build/fuzz/$target" ${options[$target]} -merge=1 "$repo/fuzz/corpus/$target" "$out/$target/corpus" \
        > "$out/$target/merge.log" 2>&1
    echo "  $(grep -h 'MERGE-OUTER: .* new files' "$out/$target/merge.log" | tail -n 1)"
    echo "  committed corpus now: $(ls "$repo/fuzz/corpus/$target" | wc -l) files"
done
exit $status
