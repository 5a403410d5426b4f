#!/usr/bin/env python3
"""Writes the two alert sounds at the repository root (16-bit mono PCM WAV):
  sininternet.wav - the link is lost: a falling two-tone;
  coninternet.wav - the link is back: a rising two-tone.

Standard library only. Run from the repository root:
    python3 tools/make_sounds.py
"""
import math
import struct
import wave

RATE_HZ = 22050
AMPLITUDE = 0.45 * 32767
FADE_S = 0.01
HIGH_HZ, LOW_HZ = 988.0, 494.0   # B5 and B4, an octave apart
TONE_S, GAP_S = 0.22, 0.04


def tone(freq_hz, seconds):
    count = int(RATE_HZ * seconds)
    fade = int(RATE_HZ * FADE_S)
    out = []
    for i in range(count):
        envelope = min(1.0, i / fade, (count - 1 - i) / fade)
        # a touch of the second harmonic gives the beep some body
        s = math.sin(2 * math.pi * freq_hz * i / RATE_HZ) + 0.3 * math.sin(4 * math.pi * freq_hz * i / RATE_HZ)
        out.append(int(AMPLITUDE * envelope * s / 1.3))
    return out


def silence(seconds):
    return [0] * int(RATE_HZ * seconds)


def write(name, samples):
    with wave.open(name, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE_HZ)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    write("sininternet.wav", tone(HIGH_HZ, TONE_S) + silence(GAP_S) + tone(LOW_HZ, TONE_S * 1.6))
    write("coninternet.wav", tone(LOW_HZ, TONE_S) + silence(GAP_S) + tone(HIGH_HZ, TONE_S * 1.6))


if __name__ == "__main__":
    main()
