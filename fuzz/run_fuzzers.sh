#!/bin/bash
# Runs the fuzz targets, one of two ways.
#
#     fuzz/run_fuzzers.sh --check [build-folder]
#
# The test command's stage, which gives one commit the same answer every time: each target
# first replays every file of its committed corpus once, then makes a fixed number of runs
# from a fixed seed (FUZZ_SEED, 1 by default) in one process, over a copy of that corpus.
# The committed corpora are left as they are.
#
#     fuzz/run_fuzzers.sh [build-folder] [seconds] [workers-per-target]
#
# Long fuzzing, by hand: both targets side by side for a time, drawing new inputs at random,
# then the inputs that reach new code are folded into the committed corpora (libFuzzer's
# -merge=1 keeps a minimal set; FUZZ_MERGE=0 leaves them as they are). Defaults: build-fuzz,
# 600 s, 3 workers.
#
# Either way FUZZ_TARGETS="ini_reader_fuzz" runs one of them; logs and any crash go to
# /tmp/atalaya-fuzz/<target>/ (FUZZ_OUT=folder puts them elsewhere). A crash, a sanitizer
# report or a target that ran nothing fails the run, and its report is printed: keep the
# input as a regression seed in fuzz/corpus/<target>/ once the fault is mended.
set -u
repo=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
build=$(cd "${1:-$repo/build-fuzz}" && pwd)
seconds=${2:-600}
workers=${3:-3}
out=${FUZZ_OUT:-/tmp/atalaya-fuzz}
merge=${FUZZ_MERGE:-1}
seed=${FUZZ_SEED:-1}

declare -A options=(
    [ini_reader_fuzz]="-max_len=4096 -timeout=10 -dict=$repo/fuzz/ini_reader_fuzz.dict"
    [icmp_decoder_fuzz]="-max_len=2048 -timeout=10"
)
# Runs after the replay in a check, about half a minute each under the sanitizers.
declare -A check_runs=(
    [ini_reader_fuzz]=2500
    [icmp_decoder_fuzz]=300000
)
targets=${FUZZ_TARGETS:-${!options[*]}}

# What a failed run left in its logs: each sanitizer or libFuzzer report (or a target's own
# failed check, which aborts into one) from its first line through its SUMMARY line, the
# stack included, without the shadow-memory legend that follows it; before it the corpus
# file being replayed, after it where the input was kept. A log with no report shows its
# last lines instead.
print_reports() {
    local log
    for log in "$@"; do
        [ -f "$log" ] || continue
        echo "---- $log" >&2
        awk '
            /^Running: / { running = $0 }
            /^==[0-9]+== ?ERROR: |^==[0-9]+==WARNING: |runtime error: |: check failed: / && !on {
                on = 1
                found = 1
                if (running != "") print running
            }
            on { print }
            on && /^SUMMARY: / { on = 0 }
            /^(artifact_prefix|Test unit written to|Base64: )/ { print }
            END { exit found ? 0 : 1 }
        ' "$log" >&2 || tail -n 30 "$log" >&2
    done
}

status=0

if [ "$check" = 1 ]; then
    # Qt seeds its hash tables at random in each process, and the order of their entries
    # changes the code an input reaches: a fixed seed, or the runs drift apart.
    export QT_HASH_SEED=0
    for target in $targets; do
        fuzzer="$build/fuzz/$target"
        [ -x "$fuzzer" ] || { echo "$target: not built in $build/fuzz" >&2; exit 1; }
        dir="$out/$target"
        rm -rf "$dir"
        mkdir -p "$dir/corpus" "$dir/crashes"
        mapfile -t seeds < <(find "$repo/fuzz/corpus/$target" -type f | sort)
        cp "${seeds[@]}" "$dir/corpus/"

        # Every committed input, whole and once.
        (cd "$dir" && "$fuzzer" ${options[$target]} "${seeds[@]}" > replay.log 2>&1)
        replay_code=$?
        replayed=$(grep -c '^Executed ' "$dir/replay.log")
        echo "$target: replayed $replayed of ${#seeds[@]} committed inputs, exit code $replay_code"
        if [ "$replay_code" != 0 ] || [ "$replayed" != "${#seeds[@]}" ] || [ "$replayed" = 0 ]; then
            status=1
            print_reports "$dir/replay.log"
            continue
        fi

        # Then the same runs from the same seed: no worker processes, no reload, no time limit.
        runs=${check_runs[$target]}
        (cd "$dir" && "$fuzzer" ${options[$target]} -seed="$seed" -runs="$runs" -reload=0 \
            -print_final_stats=1 -artifact_prefix="$dir/crashes/" corpus > runs.log 2>&1)
        runs_code=$?
        crashes=$(find "$dir/crashes" -type f | wc -l)
        execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$dir/runs.log")
        coverage=$(grep -h -o 'cov: [0-9]* ft: [0-9]* corp: [^ ]*' "$dir/runs.log" | tail -n 1)
        echo "$target: ${execs:-0} runs from seed $seed ($runs asked), $crashes crash files, exit code $runs_code${coverage:+; at the end $coverage}"
        if [ "$runs_code" != 0 ] || [ "$crashes" != 0 ] || [ "${execs:-0}" -lt "$runs" ]; then
            status=1
            print_reports "$dir/runs.log"
        fi
    done
    exit $status
fi

declare -A pids=()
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

for target in $targets; do
    wait "${pids[$target]}"
    exit_code=$?
    crashes=$(find "$out/$target/crashes" -type f | wc -l)
    execs=$(grep -h "stat::number_of_executed_units" "$out/$target"/fuzz-*.log | awk '{s += $2} END {print s + 0}')
    echo "$target: $execs runs in ${seconds}s x $workers workers, $crashes crash files, exit code $exit_code"
    # A target that ran nothing, ended with an error or left a crash file fails the run.
    if [ "$crashes" != 0 ] || [ "$exit_code" != 0 ] || [ "$execs" = 0 ]; then
        status=1
        print_reports "$out/$target/run.log" "$out/$target"/fuzz-*.log
    fi
    [ "$merge" = 1 ] || continue
    # Fold in only the inputs that reach something the committed corpus does not.
    "$build/fuzz/$target" ${options[$target]} -merge=1 "$repo/fuzz/corpus/$target" "$out/$target/corpus" \
        > "$out/$target/merge.log" 2>&1
    echo "  $(grep -h 'MERGE-OUTER: .* new files' "$out/$target/merge.log" | tail -n 1)"
    echo "  committed corpus now: $(ls "$repo/fuzz/corpus/$target" | wc -l) files"
done
exit $status
