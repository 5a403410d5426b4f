#!/usr/bin/env python3
"""Draws the 16 animation frames (16x16, 32-bit RGBA PNG) of the tray icon and the
frame animator: a watchtower beacon whose beam sweeps once around per cycle.

Standard library only. Run from the repository root:
    python3 tools/make_frames.py
"""
import math
import os
import struct
import zlib

SIZE = 16
FRAMES = 16
SUPERSAMPLE = 4
OUT_DIR = os.path.join("platform", "resources", "frames")

RING = (40, 70, 120)        # dim outer ring
BEAM = (70, 170, 255)       # the sweeping beam
CORE = (255, 210, 60)       # the lamp in the middle
BEAM_WIDTH = math.radians(70)
RING_OUTER, RING_INNER = 7.6, 6.0
CORE_RADIUS = 2.4


def png(pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def angle_gap(a, b):
    d = (a - b) % (2 * math.pi)
    return min(d, 2 * math.pi - d)


def sample(x, y, heading):
    """Colour and coverage of one sub-pixel."""
    cx = cy = SIZE / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r <= CORE_RADIUS:
        return CORE, 1.0
    angle = math.atan2(dy, dx)
    gap = angle_gap(angle, heading)
    if r <= RING_OUTER and gap <= BEAM_WIDTH / 2:
        fade = 1.0 - 0.6 * gap / (BEAM_WIDTH / 2)
        return tuple(int(c * fade) for c in BEAM), 1.0
    if RING_INNER <= r <= RING_OUTER:
        return RING, 1.0
    return (0, 0, 0), 0.0


def frame(index):
    heading = 2 * math.pi * index / FRAMES - math.pi / 2
    rows = []
    n = SUPERSAMPLE
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(n):
                for sx in range(n):
                    colour, alpha = sample(px + (sx + 0.5) / n, py + (sy + 0.5) / n, heading)
                    cover += alpha
                    for k in range(3):
                        acc[k] += colour[k] * alpha
            if cover == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(a / cover)) for a in acc) + (int(round(255 * cover / (n * n))),))
        rows.append(row)
    return rows


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for i in range(FRAMES):
        with open(os.path.join(OUT_DIR, "frame%02d.png" % i), "wb") as f:
            f.write(png(frame(i)))


if __name__ == "__main__":
    main()
