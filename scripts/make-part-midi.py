#!/usr/bin/env python3
"""Writes a standard MIDI file that plays all 16 channels at once: staggered chords, pitch bend,
mod wheel, sustain and aftertouch, so one render exercises every part, the rounds and the workers.
usage: make-part-midi.py OUT.mid"""
import struct
import sys


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def main(path):
    ppq = 480
    events = []  # (tick, bytes)
    for ch in range(16):
        base = 36 + (ch * 5) % 36
        start = ch * 60
        for step in range(6):
            t = start + step * ppq // 2
            notes = [base + step * 2, base + step * 2 + 7, base + step * 2 + 12]
            for n in notes:
                events.append((t, bytes([0x90 | ch, n, 60 + (ch * 7 + step * 11) % 60])))
                events.append((t + ppq // 2 - 20 + ch, bytes([0x80 | ch, n, 0])))
        events.append((start + ppq, bytes([0xB0 | ch, 1, (ch * 8) % 128])))
        events.append((start + ppq + 100, bytes([0xE0 | ch, 0, 64 + ch * 3])))
        events.append((start + 2 * ppq, bytes([0xB0 | ch, 64, 127])))
        events.append((start + 2 * ppq + 30, bytes([0xD0 | ch, 90])))
        events.append((start + 3 * ppq + 10, bytes([0xB0 | ch, 64, 0])))
        events.append((start + 3 * ppq + 40, bytes([0xE0 | ch, 0, 64])))
    events.sort(key=lambda e: e[0])
    track = bytearray()
    track += vlq(0) + b"\xFF\x51\x03" + (500000).to_bytes(3, "big")
    last = 0
    for t, data in events:
        track += vlq(t - last) + data
        last = t
    track += vlq(0) + b"\xFF\x2F\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppq))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


if __name__ == "__main__":
    main(sys.argv[1])
