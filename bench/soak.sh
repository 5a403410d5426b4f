#!/bin/bash
# An hour of watching with the link flapping: the real main window (bench_soak, which builds
# it as the program does and watches it from inside) runs under Xvfb in a network namespace
# of its own; a router namespace forwards to a DNS host namespace whose echo requests are
# dropped and let through in turn. Run by hand, as root:
#
#     cmake --build build --target bench_soak
#     nohup bench/soak.sh > /tmp/atalaya-soak/run.txt 2>&1 &
#
# Settings (environment): BUILD_DIR (default: build), OUT_DIR (default: /tmp/atalaya-soak),
# SOAK_SECONDS (3600), FLAP_SECONDS (30), THRESHOLDS ("10 20 30": power-off, power-on and
# resume seconds, short so that every outage runs a power cycle).
# Output in OUT_DIR: soak.log (the window's own report every 30 s and the verdict),
# flaps.log (each change of the link), rss.log (resident memory seen from outside every
# 30 s), AtalayaTCP.ini (the settings file after the close). Exit code 0 when the run passed.
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${BUILD_DIR:-$repo/build}" && pwd)
out=${OUT_DIR:-/tmp/atalaya-soak}
seconds=${SOAK_SECONDS:-3600}
flap=${FLAP_SECONDS:-30}
thresholds=${THRESHOLDS:-10 20 30}
soak=$build/bench/bench_soak

[ "$(id -u)" = 0 ] || { echo "run as root (network namespaces)"; exit 2; }
[ -x "$soak" ] || { echo "build bench_soak first: cmake --build $build --target bench_soak"; exit 2; }
mkdir -p "$out"

tag=as$$
ns_watch=${tag}w
ns_router=${tag}r
ns_dns=${tag}d
work=$(mktemp -d /tmp/atalaya-soak-run.XXXXXX)
pids=()

# Documentation ranges, inside our own namespaces only.
watch_ip=192.0.2.1
router_ip=192.0.2.2
router_far_ip=198.51.100.1
dns_ip=198.51.100.2

# A process started here and all its descendants (ip netns exec stays as the parent of
# what it runs).
source "$(dirname "${BASH_SOURCE[0]}")/process_tree.sh"

cleanup() {
    local all=()
    for pid in "${pids[@]}"; do all+=($(tree "$pid")); done
    [ ${#all[@]} -gt 0 ] && kill "${all[@]}" 2>/dev/null
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "$ns_watch" "$ns_router" "$ns_dns"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

set -e
for ns in "$ns_watch" "$ns_router" "$ns_dns"; do
    ip netns add "$ns"
    in_ns "$ns" ip link set lo up
done
ip link add "${tag}a" netns "$ns_watch" type veth peer name "${tag}b" netns "$ns_router"
ip link add "${tag}c" netns "$ns_router" type veth peer name "${tag}e" netns "$ns_dns"
in_ns "$ns_watch" ip addr add "$watch_ip/24" dev "${tag}a"
in_ns "$ns_watch" ip link set "${tag}a" up
in_ns "$ns_watch" ip route add default via "$router_ip"
in_ns "$ns_router" ip addr add "$router_ip/24" dev "${tag}b"
in_ns "$ns_router" ip addr add "$router_far_ip/24" dev "${tag}c"
in_ns "$ns_router" ip link set "${tag}b" up
in_ns "$ns_router" ip link set "${tag}c" up
in_ns "$ns_router" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
in_ns "$ns_dns" ip addr add "$dns_ip/24" dev "${tag}e"
in_ns "$ns_dns" ip link set "${tag}e" up
in_ns "$ns_dns" ip route add default via "$router_far_ip"
in_ns "$ns_dns" nft add table inet soak
in_ns "$ns_dns" nft add chain inet soak input '{ type filter hook input priority 0; }'

# The program's folder: settings pointing at the namespace hosts, COMn links to nothing.
cat > "$work/AtalayaTCP.ini" <<EOF
[FMainAtalayaTCP]
edRouter_Text=$router_ip
edDNS_Text=$dns_ip
Timer1_Interval=1000
EOF
for n in 1 2 3 4 5; do ln -s "/nonexistent/atalaya-soak-$$/ttyS$n" "$work/COM$n"; done
cp "$repo/sininternet.wav" "$repo/coninternet.wav" "$work/"

# A display and a tray host inside the watcher's namespace.
in_ns "$ns_watch" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$out/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
if command -v trayer >/dev/null; then
    in_ns "$ns_watch" env DISPLAY="$display" trayer --edge top --align right >/dev/null 2>&1 &
    pids+=($!)
fi
set +e

: > "$out/flaps.log"
: > "$out/rss.log"
echo "soak: ${seconds}s, link flapping every ${flap}s, thresholds $thresholds, display $display, output $out"
cd "$work"
in_ns "$ns_watch" env DISPLAY="$display" QT_QPA_PLATFORM=xcb "$soak" "$work" "$seconds" $thresholds \
    > "$out/soak.log" 2>"$out/soak.err" &
soak_pid=$!
pids+=($soak_pid)

# The link: up for one period, down for the next, until the soak ends.
(
    down=0
    while sleep "$flap"; do
        if [ $down = 0 ]; then
            in_ns "$ns_dns" nft add rule inet soak input ip daddr "$dns_ip" icmp type echo-request drop
            down=1
        else
            in_ns "$ns_dns" nft flush chain inet soak input
            down=0
        fi
        echo "$(date +%T) link $([ $down = 1 ] && echo down || echo up)" >> "$out/flaps.log"
    done
) &
pids+=($!)

# Resident memory of the window's process as ps sees it.
(
    start=$(date +%s)
    while kill -0 "$soak_pid" 2>/dev/null; do
        # ip netns exec may wait for the window's process as its parent.
        pid=$(pgrep -P "$soak_pid" | head -n 1)
        echo "$(( $(date +%s) - start ))s $(ps -o rss= -p "${pid:-$soak_pid}" 2>/dev/null | tr -d ' ')kB" >> "$out/rss.log"
        sleep 30
    done
) &
pids+=($!)

wait "$soak_pid"
status=$?
cp "$work/AtalayaTCP.ini" "$out/AtalayaTCP.ini" 2>/dev/null
tail -n 1 "$out/soak.log"
echo "settings after the close: $(grep -E '^(ecos|rechazos)=' "$out/AtalayaTCP.ini" | tr '\r\n' '  ')"
exit $status
