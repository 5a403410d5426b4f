#!/bin/bash
# Cost of watching, side by side with what a user would pick instead: CPU share, wakeups
# and memory over a stretch of normal watching of loopback, and the time from start to the
# first show. Run by hand, as root:
#
#     bench/watch_cost.sh [program] [seconds]     (defaults: build/AtalayaTCPPingRS232, 120)
#
# Everything runs in a network namespace of its own with loopback only.
# - us: a copy of the program in a folder of its own (settings with both hosts on loopback,
#   COM1..COM5 leading nowhere, the two sounds), under Xvfb, xcb platform:
#   1. without a tray host;
#   2. with a tray host (trayer), on a LAN-speed link (loopback: the tray animates);
#   3. with the tray host, DNS echoes dropped (the DNS host 127.0.0.2, whose echo requests
#      the namespace drops: every DNS probe times out, the animation is off);
#   4. with the tray host, a 50 ms round trip (loopback echoes answered 50 ms late by a
#      small responder, the kernel's own answers switched off);
#   and row 2 again with Qt's shared-memory images off, to show what a frame's flush costs;
#   the first show is timed to the rewrite of the settings file and to the window mapped;
# - `fping -l` and `ping -i 1`, a shell loop of `ping -c1` every second, and
#   `watch -n1 ping -c1`, each in a terminal (a pty).
# For the terminal tools the first show is the first reply on the terminal. CPU counts the
# whole process tree (children that ended included); wakeups are the voluntary context
# switches of every thread of the tree; RSS and PSS are summed over the tree once a second.
# The X server's own CPU while it draws our window (and the tray host's) is shown apart.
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

# "ticks switches rss-kB pss-kB" of a process tree; ticks include the children it has waited
# for; switches are the voluntary context switches of every thread alive.
sample() {
    local ticks=0 sw=0 rss=0 pss=0 p t w r s
    for p in $(tree "$1"); do
        [ -r "/proc/$p/stat" ] || continue
        # A process of the tree may end between two reads: it then counts 0.
        t=$(sed -E 's/^.*\) //' "/proc/$p/stat" 2>/dev/null | awk '{t = $12 + $13 + $14 + $15} END {print t + 0}')
        w=$(cat /proc/"$p"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ {v += $2} END {print v + 0}')
        r=$(awk '/^VmRSS:/ {v = $2} END {print v + 0}' "/proc/$p/status" 2>/dev/null)
        s=$(awk '/^Pss:/ {v = $2} END {print v + 0}' "/proc/$p/smaps_rollup" 2>/dev/null)
        ticks=$(( ticks + ${t:-0} )); sw=$(( sw + ${w:-0} )); rss=$(( rss + ${r:-0} )); pss=$(( pss + ${s:-0} ))
    done
    echo "$ticks $sw $rss $pss"
}

# Samples the tree once a second for the stretch;
# prints "cpu% wakeups/s rss-avg rss-max pss-avg pss-max".
watch_tree() {
    local root=$1 first last w0 w1 n=0 rss_sum=0 rss_max=0 pss_sum=0 pss_max=0 t w r s
    read -r first w0 _ _ <<< "$(sample "$root")"
    local start
    start=$(now_ms)
    for _ in $(seq "$seconds"); do
        sleep 1
        read -r t w r s <<< "$(sample "$root")"
        last=$t; w1=$w
        n=$(( n + 1 )); rss_sum=$(( rss_sum + r )); pss_sum=$(( pss_sum + s ))
        [ "$r" -gt "$rss_max" ] && rss_max=$r
        [ "$s" -gt "$pss_max" ] && pss_max=$s
    done
    local elapsed_ms=$(( $(now_ms) - start ))
    awk -v d=$(( last - first )) -v dw=$(( w1 - w0 )) -v hz="$hz" -v ms="$elapsed_ms" -v rs="$rss_sum" \
        -v rm="$rss_max" -v ps="$pss_sum" -v pm="$pss_max" -v n="$n" \
        'BEGIN { printf "%.2f %.0f %.1f %.1f %.1f %.1f\n", 100 * d / hz / (ms / 1000), dw / (ms / 1000), rs / n / 1024, rm / 1024, ps / n / 1024, pm / 1024 }'
}

ticks_of() { sed -E 's/^.*\) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

row() { printf '%-44s %16s %7s %9s %9s %13s %13s\n' "$@"; }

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
echo "Cost of watching loopback for ${seconds}s (CPU % of one core; memory in MB: average / peak)"
row "" "first show" "CPU %" "wakeup/s" "X server" "RSS" "PSS"

# One run of the program: the first show timed, then the stretch of watching measured.
run_us() {
    local label=$1 dns=${2:-127.0.0.1} qt_env=${3:-ATALAYA_COST_ROW=1}
    printf '[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=%s\r\n' "$dns" > "$work/us/AtalayaTCP.ini"
    local inode t0 us map_ms="" rewrite_ms x0 x1 xcpu cpu wakeups rss rssmax pss pssmax
    inode=$(stat -c %i "$work/us/AtalayaTCP.ini")
    t0=$(now_ms)
    (cd "$work/us" && QT_QPA_PLATFORM=xcb exec env "$qt_env" ./prog) >/dev/null 2>&1 &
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
    read -r cpu wakeups rss rssmax pss pssmax <<< "$(watch_tree "$us")"
    x1=$(ticks_of "$xvfb")
    xcpu=$(awk -v d=$(( x1 - x0 )) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }')
    kill -TERM "$us"
    wait "$us"
    row "$label" "${map_ms:-?} (${rewrite_ms:-?}) ms" "$cpu" "$wakeups" "$xcpu" "$rss / $rssmax" "$pss / $pssmax"
}

# Echo replies to every loopback echo request, 50 ms late (the kernel's own are off).
late_responder() {
    /usr/bin/python3 - "$1" <<'PY'
import socket, sys, threading
delay = float(sys.argv[1]) / 1000
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
def checksum(b):
    if len(b) % 2: b += b"\0"
    c = sum(int.from_bytes(b[i:i + 2], "big") for i in range(0, len(b), 2))
    while c >> 16: c = (c & 0xFFFF) + (c >> 16)
    return ~c & 0xFFFF
while True:
    packet, peer = s.recvfrom(65535)
    icmp = bytearray(packet[(packet[0] & 0x0F) * 4:])
    if len(icmp) < 8 or icmp[0] != 8: continue
    icmp[0] = 0; icmp[2:4] = b"\0\0"; icmp[2:4] = checksum(bytes(icmp)).to_bytes(2, "big")
    threading.Timer(delay, s.sendto, (bytes(icmp), peer)).start()
PY
}

# Without a tray host the program carries on without its tray icon.
run_us "Atalaya TCP, no tray host"
if command -v trayer >/dev/null; then
    trayer --edge top --align right >/dev/null 2>&1 &
    tray=$!
    pids+=($tray)
    sleep 1
    run_us "Atalaya TCP, tray host (trayer)"
    # What a frame costs in the X connection: the same without shared-memory images, whose
    # every flush waits for the X server (a round trip and two thread wakeups per frame).
    run_us "  the same, Qt without MIT-SHM" 127.0.0.1 QT_XCB_NO_MITSHM=1
    # DNS echoes dropped where they arrive: every DNS probe times out.
    nft add table inet atalaya_cost
    nft add chain inet atalaya_cost input '{ type filter hook input priority 0; }'
    nft add rule inet atalaya_cost input ip daddr 127.0.0.2 icmp type echo-request drop
    run_us "Atalaya TCP, tray, DNS echoes dropped" 127.0.0.2
    nft delete table inet atalaya_cost
    sysctl -qw net.ipv4.icmp_echo_ignore_all=1
    late_responder 50 &
    responder=$!
    pids+=($responder)
    sleep 0.5
    run_us "Atalaya TCP, tray, 50 ms round trip"
    kill "$responder"
    sysctl -qw net.ipv4.icmp_echo_ignore_all=0
    kill "$tray"
else
    echo "(trayer is not installed: no tray host rows)"
fi

# ---- the terminal tools, each in a pty of its own; first show = first reply on screen
terminal() {
    local name=$1 command=$2 reply=${3:-bytes from} t0 first="" log=$work/$RANDOM.log
    t0=$(now_ms)
    TERM=xterm script -qfc "$command" "$log" >/dev/null 2>&1 </dev/null &
    local pid=$!
    pids+=($pid)
    while [ -z "$first" ] && [ $(( $(now_ms) - t0 )) -lt 20000 ]; do
        grep -q "$reply" "$log" 2>/dev/null && first=$(( $(now_ms) - t0 ))
        sleep 0.002
    done
    read -r cpu wakeups rss rssmax pss pssmax <<< "$(watch_tree "$pid")"
    kill -TERM $(tree "$pid") 2>/dev/null
    wait "$pid" 2>/dev/null
    row "$name" "${first:-?} ms" "$cpu" "$wakeups" "-" "$rss / $rssmax" "$pss / $pssmax"
}
if command -v fping >/dev/null; then
    terminal "fping -l" 'fping -l 127.0.0.1' 'bytes,'
else
    echo "(fping is not installed: no fping row)"
fi
terminal "ping -i 1" 'ping -i 1 127.0.0.1'
terminal "shell loop: ping -c1; sleep 1" 'while :; do ping -c1 -W5 127.0.0.1; sleep 1; done'
terminal "watch -n1 ping -c1" 'watch -n1 ping -c1 -W5 127.0.0.1'
