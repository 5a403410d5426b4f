#!/bin/bash
# Seeds for icmp_decoder_fuzz: real datagrams read from a ping socket, a raw socket and a
# ping socket's error queue, each behind the fuzz target's 20-byte head (see
# icmp_decoder_fuzz.cpp) filled with what the client expected when it sent the request.
# Run by hand, as root:  fuzz/capture_icmp_seeds.sh <output-folder>
#
# Three namespaces of our own (client, router, host), documentation addresses only: echo
# replies from the host and the router, host-unreachable from a router reject rule, TTL
# exceeded, fragmentation needed behind a small MTU, port unreachable about somebody's UDP,
# our own request seen on loopback, and the error queue's entries for the same errors.
set -eu
out=${1:?output folder}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tag=fz$$
c=${tag}c r=${tag}r h=${tag}h
cleanup() { for ns in "$c" "$r" "$h"; do ip netns del "$ns" 2>/dev/null || true; done; }
trap cleanup EXIT

for ns in "$c" "$r" "$h"; do ip netns add "$ns"; ip netns exec "$ns" ip link set lo up; done
ip link add "${tag}a" netns "$c" type veth peer name "${tag}b" netns "$r"
ip link add "${tag}d" netns "$r" type veth peer name "${tag}e" netns "$h"
ip netns exec "$c" ip addr add 192.0.2.1/24 dev "${tag}a"
ip netns exec "$c" ip link set "${tag}a" up
ip netns exec "$c" ip route add default via 192.0.2.2
ip netns exec "$r" ip addr add 192.0.2.2/24 dev "${tag}b"
ip netns exec "$r" ip addr add 198.51.100.1/24 dev "${tag}d"
ip netns exec "$r" ip link set "${tag}b" up
ip netns exec "$r" ip link set "${tag}d" up mtu 600
ip netns exec "$r" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
ip netns exec "$r" nft add table inet fz
ip netns exec "$r" nft add chain inet fz forward '{ type filter hook forward priority 0; }'
ip netns exec "$r" nft add rule inet fz forward ip daddr 198.51.100.9 reject with icmp type host-unreachable
ip netns exec "$h" ip addr add 198.51.100.2/24 dev "${tag}e"
ip netns exec "$h" ip link set "${tag}e" up mtu 600
ip netns exec "$h" ip route add default via 198.51.100.1
ip netns exec "$c" sh -c 'echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range'

ip netns exec "$c" /usr/bin/python3 - "$out" <<'EOF'
import os, select, socket, struct, sys

out = sys.argv[1]
HOST, ROUTER, REJECTED = "198.51.100.2", "192.0.2.2", "198.51.100.9"
IP_RECVERR, IP_MTU_DISCOVER, IP_PMTUDISC_DO = 11, 10, 2
MODE_PING, MODE_RAW, MODE_QUEUE = 0, 1, 2

def addr(a): return struct.unpack("!I", socket.inet_aton(a))[0]

def checksum(b):
    if len(b) % 2: b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16: s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF

def echo(ident, seq, data):
    m = struct.pack("!BBHHH", 8, 0, 0, ident, seq) + data
    return m[:2] + struct.pack("!H", checksum(m)) + m[4:]

def head(mode, target, ident, seq, source, origin=0, typ=0, code=0, errnum=0):
    return struct.pack("!BIHHIBBB", mode, target, ident, seq, source, origin, typ, code) + struct.pack("<i", errnum)

count = 0
def save(name, blob):
    global count
    count += 1
    with open(os.path.join(out, "%02d-%s" % (count, name)), "wb") as f: f.write(blob)

def stamp(): return struct.pack("<I", 123456)
payload = stamp() + b"123456789123456789123456789123456"

# Raw socket: every ICMP datagram of the namespace, with its IPv4 header.
raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
def raw_exchange(name, target, ident, seq, data=payload, ttl=64, wanted=3, df=False):
    raw.setsockopt(socket.IPPROTO_IP, socket.IP_TTL, ttl)
    raw.setsockopt(socket.IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO if df else 0)
    try: raw.sendto(echo(ident, seq, data), (target, 0))
    except OSError as e: print("raw send", name, e)
    got = 0
    while got < wanted and select.select([raw], [], [], 1.5)[0]:
        datagram, (source, _) = raw.recvfrom(4096)
        save("raw-%s" % name, head(MODE_RAW, addr(target), ident, seq, addr(source)) + datagram)
        got += 1

raw_exchange("echo-host", HOST, 0x1234, 1)
raw_exchange("echo-router", ROUTER, 0x1234, 2)
raw_exchange("unreachable", REJECTED, 0x1234, 3)
raw_exchange("ttl-exceeded", HOST, 0x1234, 4, ttl=1)
raw_exchange("frag-needed", HOST, 0x1234, 5, data=payload + b"x" * 900, df=True)
raw_exchange("loopback", "127.0.0.1", 0x4321, 6, wanted=2)
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.sendto(b"somebody else's datagram", (HOST, 9))
while select.select([raw], [], [], 1.5)[0]:
    datagram, (source, _) = raw.recvfrom(4096)
    save("raw-port-unreachable", head(MODE_RAW, addr(HOST), 0x1234, 7, addr(source)) + datagram)

# Ping socket: the ICMP message alone; errors arrive on the error queue.
def ping_exchange(name, target, seq, data=payload, ttl=64, df=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_ICMP)
    s.setsockopt(socket.IPPROTO_IP, IP_RECVERR, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_TTL, ttl)
    s.setsockopt(socket.IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO if df else 0)
    for attempt in range(2):  # the second send meets the learnt path MTU: a local error
        try: s.sendto(echo(0, seq, data), (target, 0))
        except OSError as e: print("ping send", name, e)
        while True:
            ready = select.select([s], [], [s], 1.5)
            if not (ready[0] or ready[2]): break
            try:
                quoted, ancillary, _, _ = s.recvmsg(4096, 512, socket.MSG_ERRQUEUE | socket.MSG_DONTWAIT)
            except BlockingIOError:
                try:
                    datagram, (source, _) = s.recvfrom(4096, socket.MSG_DONTWAIT)
                    save("ping-%s" % name, head(MODE_PING, addr(target), 0, seq, addr(source)) + datagram)
                except OSError:
                    pass  # the pending error itself, reported once before its queue entry
                continue
            for level, kind, blob in ancillary:
                if level != socket.IPPROTO_IP or kind != IP_RECVERR: continue
                errnum, origin, typ, code = struct.unpack("=IBBB", blob[:7])
                offender = socket.inet_ntoa(blob[20:24]) if len(blob) >= 24 else "0.0.0.0"
                save("queue-%s" % name, head(MODE_QUEUE, addr(target), 0, seq, addr(offender), origin, typ, code,
                                             errnum) + quoted)
        if not df: break
    s.close()

ping_exchange("echo-host", HOST, 11)
ping_exchange("echo-router", ROUTER, 12)
ping_exchange("unreachable", REJECTED, 13)
ping_exchange("ttl-exceeded", HOST, 14, ttl=1)
ping_exchange("frag-needed", HOST, 15, data=payload + b"x" * 900, df=True)
print("%d seeds in %s" % (count, out))
EOF
