#!/bin/bash
# SIGKILL in the middle of rewrites of the settings file: the file must always be whole,
# the old content or a new one, never a mix or a cut. Run by hand, as root:
#
#     bench/kill_rewrite.sh [program] [runs]     (defaults: build/AtalayaTCPPingRS232, 500)
#
# Each run starts a copy of the program (offscreen, in a network namespace with loopback
# only, COM1..COM5 leading nowhere) on a large hand-made settings file and kills it at a
# random moment: half of the runs within 40 % of the median time of the rewrite at its first
# show, the other half within the time the close takes after SIGTERM (its saves). The file left behind must be byte for byte one of:
# the file given, the first show's rewrite, or a complete save (compared with the run-
# dependent values masked: lpr, ecos, rechazos, Timer1_Interval). A temporary file left
# next to the settings file shows a kill that landed inside a rewrite; they are counted,
# left in place for the next start to remove, and a last whole run must leave none.
set -u
if [ -z "${ATALAYA_KILL_NS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "run as root (network namespace)"; exit 2; }
    exec unshare -n env ATALAYA_KILL_NS=1 "$0" "$@"
fi
ip link set lo up

repo=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$repo/build/AtalayaTCPPingRS232}")
runs=${2:-500}
calibration_runs=5
work=$(mktemp -d /tmp/atalaya-kill.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

cp "$program" "$work/prog"
for n in 1 2 3 4 5; do ln -s "/nonexistent/atalaya-kill-$$/ttyS$n" "$work/COM$n"; done
ini=$work/AtalayaTCP.ini

# The file given: the form section with loopback hosts and many keys of no use to the
# program, 200 unknown sections of 50 keys, and both text lists long.
{
    printf '[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n'
    for k in $(seq 1 500); do printf 'Nota%d=apunte %d del técnico\r\n' "$k" "$k"; done
    for s in $(seq 1 200); do
        printf '[Sitio %d]\r\n' "$s"
        for k in $(seq 1 50); do printf 'Clave%d=valor %d de la sección %d\r\n' "$k" "$k" "$s"; done
    done
    printf '[FMainAtalayaTCP\\copiarA_Lines]\r\n'
    for i in $(seq 0 199); do printf 'Item%d=copia%d@example.org;\r\n' "$i" "$i"; done
    printf 'Count=200\r\n[FMainAtalayaTCP\\MemoTexto_Lines]\r\n'
    for i in $(seq 0 499); do printf 'Item%d=línea %d del cuerpo del mensaje de alerta\r\n' "$i" "$i"; done
    printf 'Count=500\r\n'
} > "$work/given.ini"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
mask() { sed -E 's/^(lpr|ecos|rechazos|Timer1_Interval)=.*/\1=*/' "$1"; }

leftovers_now() { find "$work" -maxdepth 1 -name 'AtalayaTCP.ini.rewrite-??????' -printf '%f\n' | sort; }

start_program() {
    cp "$work/given.ini" "$ini"
    known=$(leftovers_now)
    (cd "$work" && exec ./prog) >/dev/null 2>&1 &
    pid=$!
}

# Calibration: when the first show's rewrite lands (the file is replaced: a new inode),
# and how long the close takes after SIGTERM. Also the reference contents.
first_ms=()
close_ms=()
for c in $(seq $calibration_runs); do
    start_program
    inode=$(stat -c %i "$ini")
    t0=$(now_ms)
    while [ "$(stat -c %i "$ini" 2>/dev/null)" = "$inode" ]; do sleep 0.002; done
    first_ms+=($(( $(now_ms) - t0 )))
    cp "$ini" "$work/first.ini"
    sleep 1
    t0=$(now_ms)
    kill -TERM "$pid"
    wait "$pid"
    close_ms+=($(( $(now_ms) - t0 )))
    mask "$ini" > "$work/closed.masked"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
first=$(median "${first_ms[@]}")
close=$(median "${close_ms[@]}")
echo "file given: $(stat -c %s "$work/given.ini") bytes; first show rewrite after ${first} ms (median of" \
    "$calibration_runs: ${first_ms[*]}), close after SIGTERM takes ${close} ms (${close_ms[*]})"

random_ms() { echo $(( (RANDOM * 32768 + RANDOM) % ($1 + 1) )); }
sleep_ms() { sleep "$(printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )))"; }

old=0 firstshow=0 saved=0 broken=0 leftovers=0
for r in $(seq "$runs"); do
    start_program
    if [ $(( r % 2 )) = 1 ]; then
        sleep_ms $(( first * 6 / 10 + $(random_ms $(( first * 8 / 10 ))) ))
    else
        sleep_ms $(( first + 300 ))
        kill -TERM "$pid" 2>/dev/null
        sleep_ms "$(random_ms "$close")"
    fi
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    left=$(comm -13 <(echo "$known") <(leftovers_now) | grep -c .)
    leftovers=$(( leftovers + left ))
    if cmp -s "$ini" "$work/given.ini"; then
        old=$(( old + 1 ))
    elif cmp -s "$ini" "$work/first.ini"; then
        firstshow=$(( firstshow + 1 ))
    elif mask "$ini" | cmp -s - "$work/closed.masked"; then
        saved=$(( saved + 1 ))
    else
        broken=$(( broken + 1 ))
        cp "$ini" "$work/../atalaya-kill-broken-$$-$r.ini"
        echo "run $r: the file is neither old nor new: kept as /tmp/atalaya-kill-broken-$$-$r.ini"
    fi
done
# One whole run: its start removes every leftover of the kills.
before=$(leftovers_now | grep -c .)
start_program
sleep_ms $(( first + 300 ))
kill -TERM "$pid"
wait "$pid"
after=$(leftovers_now | grep -c .)
echo "$runs kills: $old old file, $firstshow first-show rewrite, $saved complete save, $broken broken;" \
    "$leftovers kills inside a rewrite (a temporary file left beside it); leftovers before a whole run" \
    "$before, after it $after"
[ "$broken" = 0 ] && [ "$after" = 0 ]
