#!/bin/bash
# Seeds for ini_reader_fuzz: settings files as the program writes them and as people edit
# them. Each hand-made file is also handed to the real program, which rewrites it at its
# first show and again on SIGTERM; both the file given and the file the program left are
# kept. Run by hand, as root (the program runs in a network namespace with loopback only):
#
#     fuzz/make_ini_seeds.sh build/AtalayaTCPPingRS232 <output-folder>
set -eu
program=$(realpath "${1:?program}")
out=${2:?output folder}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/atalaya-ini-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT

crlf() { sed 's/$/\r/'; }

# Runs the program once on the given settings file for two seconds and keeps what it wrote.
run_program() {
    local name=$1 dir=$work/$1
    mkdir -p "$dir"
    cp "$program" "$dir/"
    for n in 1 2 3 4 5; do ln -sf "/nonexistent/atalaya-seeds/ttyS$n" "$dir/COM$n"; done
    [ -f "$work/$name.ini" ] && cp "$work/$name.ini" "$dir/AtalayaTCP.ini"
    unshare -n sh -c "ip link set lo up; cd '$dir'; QT_QPA_PLATFORM=offscreen ./$(basename "$program") & p=\$!; \
        sleep 2; kill -TERM \$p; wait \$p" >/dev/null 2>&1 || true
    cp "$dir/AtalayaTCP.ini" "$out/program-$name.ini"
}

# A site's file as the program writes it after a run on loopback.
printf '[FMainAtalayaTCP]\r\nedRouter_Text=127.0.0.1\r\nedDNS_Text=127.0.0.1\r\n' > "$work/loopback.ini"
run_program loopback
base=$out/program-loopback.ini

# The same in each marked encoding, with the Spanish letters of the defaults.
iconv -f WINDOWS-1252 -t UTF-8 "$base" | { printf '\xEF\xBB\xBF'; cat; } > "$work/utf8.ini"
{ printf '\xFF\xFE'; iconv -f WINDOWS-1252 -t UTF-16LE "$base"; } > "$work/utf16le.ini"
{ printf '\xFE\xFF'; iconv -f WINDOWS-1252 -t UTF-16BE "$base"; } > "$work/utf16be.ini"

# Edited by hand: comments, blanks, other letter cases, unknown keys and sections, every
# value form, lists whose Count disagrees with their items, LF and CR line ends.
cat > "$work/hand.ini" <<'EOF'
; settings of the camera site
   [ fmainatalayatcp ]
formversion = 0
SHOWCMD=3
Flags = $2
PixelsPerInch=0x60
NormPos(1280x1024)= 10 20,300 , 400
MinMaxPos=-1,-1,-1,-1
edDNS_Text =   198.51.100.2
EDROUTER_TEXT=192.0.2.2
ComPort_ComNumber=$0003
Timer1_Interval=+60000
ckNodr_Checked=yes
lpr=0000000000000080FF3F
ecos=23,5
rechazos=-7
a line without an equals sign
edAsunto_Text=Reinicio = cámara 1 ; not a comment
[Unknown section]
key=value
[FMainAtalayaTCP\copiarA_Lines]
Item0=a@example.org;
Item2=c@example.org
Count=4
[FMainAtalayaTCP\MemoTexto_Lines]
Count=two
Item0=La cámara
EOF
run_program hand
tr '\n' '\r' < "$work/hand.ini" > "$work/cr.ini"
run_program cr

# Bad whole numbers where the apply stops, and a stored value that is no number at all.
printf '[FMainAtalayaTCP]\r\nFormVersion=0\r\nShowCmd=abc\r\nlpr=zz\r\n' > "$work/badnumbers.ini"
run_program badnumbers
printf '[FMainAtalayaTCP]\r\nFormVersion=-1\r\nedDNS_Text=127.0.0.1\r\n' > "$work/oldversion.ini"
run_program oldversion

# A large file: many unknown sections and keys, a long list.
{
    cat "$base"
    for s in $(seq 1 40); do
        printf '[Extra %d]\r\n' "$s"
        for k in $(seq 1 20); do printf 'Key%d=value %d of %d\r\n' "$k" "$k" "$s"; done
    done
    printf '[FMainAtalayaTCP\\MemoTexto_Lines]\r\n'
    for i in $(seq 0 299); do printf 'Item%d=line %d of the body\r\n' "$i" "$i"; done
    printf 'Count=300\r\n'
} > "$work/large.ini"
run_program large

for name in utf8 utf16le utf16be; do run_program "$name"; done
for f in "$work"/*.ini; do cp "$f" "$out/edited-$(basename "$f")"; done
ls "$out"
