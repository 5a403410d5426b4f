#!/bin/bash
# Cost of watching, side by side with what a user would pick instead: CPU share and memory
# over a stretch of normal watching of loopback, and the time from start to the first show.
# Run by hand, as root:
#
#     bench/watch_cost.sh [program] [seconds]     (defaults: build/AtalayaTCPPingRS232, 120)
#
# Everything runs in a network namespace of its own with loopback only.
# - us: a copy of the program in a folder of its own (settings with both hosts on loopback,
#   COM1..COM5 leading nowhere, the two sounds), under Xvfb, xcb platform, once without and
#   once with a tray host (trayer); the first show is timed to the rewrite of the settings
#   file and to the window mapped;
# - a shell loop of `ping -c1` every second, in a terminal (a pty);
# - `watch -n1 ping -c1`, in a terminal.
# For the terminal tools the first show is the first reply on the terminal. CPU counts the
# whole process tree (children that ended included); RSS and PSS are summed over the tree
# once a second. The X server's own CPU while it draws our window is shown apart.
set -u
if [ -z "${ATALAYA_COST_NS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "run as root (network namespace)"; exit 2; }
    exec unshare -n env ATALAYA_COST_NS=1 "$0" "$@"
fi
ip link set lo up

repo=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$repo/build/AtalayaTCPPingRS232}")
seconds=${2:-120}
work=$(mktemp -d /tmp/atalaya-cost.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
hz=$(getconf CLK_TCK)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The process and all its descendants.
source "$(dirname "${BASH_SOURCE[0]}")/process_tree.sh"

# "ticks rss-kB pss-kB" of a process tree; ticks include the children it has waited for.
sample() {
    local ticks=0 rss=0 pss=0 p t r s
    for p in $(tree "$1"); do
        [ -r "/proc/$p/stat" ] || continue
        # A process of the tree may end between two reads: it then counts 0.
        t=$(sed -E 's/^.*\) //' "/proc/$p/stat" 2>/dev/null | awk '{t = $12 + $13 + $14 + $15} END {print t + 0}')
        r=$(awk '/^VmRSS:/ {v = $2} END {print v + 0}' "/proc/$p/status" 2>/dev/null)
        s=$(awk '/^Pss:/ {v = $2} END {print v + 0}' "/proc/$p/smaps_rollup" 2>/dev/null)
        ticks=$(( ticks + ${t:-0} )); rss=$(( rss + ${r:-0} )); pss=$(( pss + ${s:-0} ))
    done
    echo "$ticks $rss $pss"
}

# Samples the tree once a second for the stretch; prints "cpu% rss-avg rss-max pss-avg pss-max".
watch_tree() {
    local root=$1 first last n=0 rss_sum=0 rss_max=0 pss_sum=0 pss_max=0 t r s
    read -r first _ _ <<< "$(sample "$root")"
    local start
    start=$(now_ms)
    for _ in $(seq "$seconds"); do
        sleep 1
        read -r t r s <<< "$(sample "$root")"
        last=$t
        n=$(( n + 1 )); rss_sum=$(( rss_sum + r )); pss_sum=$(( pss_sum + s ))
        [ "$r" -gt "$rss_max" ] && rss_max=$r
        [ "$s" -gt "$pss_max" ] && pss_max=$s
    done
    local elapsed_ms=$(( $(now_ms) - start ))
    awk -v d=$(( last - first )) -v hz="$hz" -v ms="$elapsed_ms" -v rs="$rss_sum" -v rm="$rss_max" \
        -v ps="$pss_sum" -v pm="$pss_max" -v n="$n" \
        'BEGIN { printf "%.2f %.1f %.1f %.1f %.1f\n", 100 * d / hz / (ms / 1000), rs / n / 1024, rm / 1024, ps / n / 1024, pm / 1024 }'
}

ticks_of() { sed -E 's/^.*\) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

row() { printf '%-34s %12s %9s %9s %9s %9s\n' "$@"; }

# ---- us
mkdir -p "$work/us"
cp "$program" "$work/us/prog"
cp "$repo/sininternet.wav" "$repo/coninternet.wav" "$work/us/"
for n in 1 2 3 4 5; do ln -s "/nonexistent/atalaya-cost-$$/ttyS$n" "$work/us/COM$n"; done
printf '[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n' > "$work/us/AtalayaTCP.ini"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
echo "Cost of watching 127.0.0.1 for ${seconds}s (CPU % of one core; memory in MB: average / peak)"
row "" "first show" "CPU %" "RSS" "PSS" ""

# One run of the program: the first show timed, then the stretch of watching measured.
run_us() {
    local label=$1
    printf '[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n' > "$work/us/AtalayaTCP.ini"
    local inode t0 us map_ms="" rewrite_ms x0 x1 xcpu cpu rss rssmax pss pssmax
    inode=$(stat -c %i "$work/us/AtalayaTCP.ini")
    t0=$(now_ms)
    (cd "$work/us" && QT_QPA_PLATFORM=xcb exec ./prog) >/dev/null 2>&1 &
    us=$!
    pids+=($us)
    # The rewrite replaces the file (a new inode); the window is looked for in parallel.
    (
        while [ "$(stat -c %i "$work/us/AtalayaTCP.ini")" = "$inode" ] && [ $(( $(now_ms) - t0 )) -lt 20000 ]; do
            sleep 0.002
        done
        echo $(( $(now_ms) - t0 )) > "$work/rewrite_ms"
    ) &
    local poller=$!
    while [ -z "$map_ms" ] && [ $(( $(now_ms) - t0 )) -lt 20000 ]; do
        if xdotool search --onlyvisible --name '^Atalaya TCP$' >/dev/null 2>&1; then map_ms=$(( $(now_ms) - t0 )); fi
    done
    wait "$poller"
    rewrite_ms=$(cat "$work/rewrite_ms")
    x0=$(ticks_of "$xvfb")
    read -r cpu rss rssmax pss pssmax <<< "$(watch_tree "$us")"
    x1=$(ticks_of "$xvfb")
    xcpu=$(awk -v d=$(( x1 - x0 )) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }')
    kill -TERM "$us"
    wait "$us"
    row "$label" "${map_ms:-?} ms" "$cpu" "$rss / $rssmax" "$pss / $pssmax" ""
    row "  settings rewritten at" "${rewrite_ms:-?} ms" "" "" "" ""
    row "  X server drawing it" "" "$xcpu" "" "" ""
}

# Without a tray host the program carries on without its tray icon.
run_us "Atalaya TCP (window, xcb)"
if command -v trayer >/dev/null; then
    trayer --edge top --align right >/dev/null 2>&1 &
    tray=$!
    pids+=($tray)
    sleep 1
    run_us "Atalaya TCP (window and tray, xcb)"
    kill "$tray"
fi

# ---- the terminal tools, each in a pty of its own; first show = first reply on screen
terminal() {
    local name=$1 command=$2 t0 first="" log=$work/$RANDOM.log
    t0=$(now_ms)
    TERM=xterm script -qfc "$command" "$log" >/dev/null 2>&1 </dev/null &
    local pid=$!
    pids+=($pid)
    while [ -z "$first" ] && [ $(( $(now_ms) - t0 )) -lt 20000 ]; do
        grep -q "bytes from" "$log" 2>/dev/null && first=$(( $(now_ms) - t0 ))
        sleep 0.002
    done
    read -r cpu rss rssmax pss pssmax <<< "$(watch_tree "$pid")"
    kill -TERM $(tree "$pid") 2>/dev/null
    wait "$pid" 2>/dev/null
    row "$name" "${first:-?} ms" "$cpu" "$rss / $rssmax" "$pss / $pssmax" ""
}
terminal "shell loop: ping -c1; sleep 1" 'while :; do ping -c1 -W5 127.0.0.1; sleep 1; done'
terminal "watch -n1 ping -c1" 'watch -n1 ping -c1 -W5 127.0.0.1'
