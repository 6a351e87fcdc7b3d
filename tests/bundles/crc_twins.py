#!/usr/bin/env python3
"""Makes the second file collide with the first: same size and same CRC-32,
by changing its last four bytes (for a PCM WAV, one sample pair of the
data). CRC-32 over messages of one length is affine in the message bits, so
the four bytes come from a 32x32 system over GF(2).

Usage: crc_twins.py FIRST SECOND   (SECOND is rewritten in place)
"""
import sys
import zlib


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def forge_tail(data, target):
    data = bytearray(data)
    data[-4:] = b"\0\0\0\0"
    base = crc(data)
    # Column i: how flipping bit i of the tail changes the CRC.
    columns = []
    for i in range(32):
        flipped = bytearray(data)
        flipped[len(data) - 4 + i // 8] ^= 1 << (i % 8)
        columns.append(crc(flipped) ^ base)
    # Solve sum(x_i * columns[i]) == base ^ target by elimination, keeping
    # which tail bits make up each reduced column.
    rows = [(columns[i], 1 << i) for i in range(32)]
    pivots = {}
    for value, bits in rows:
        for bit in reversed(range(32)):
            if not (value >> bit) & 1:
                continue
            if bit in pivots:
                value ^= pivots[bit][0]
                bits ^= pivots[bit][1]
            else:
                pivots[bit] = (value, bits)
                break
    want, chosen = base ^ target, 0
    for bit in reversed(range(32)):
        if (want >> bit) & 1:
            if bit not in pivots:
                raise SystemExit("no solution")
            want ^= pivots[bit][0]
            chosen ^= pivots[bit][1]
    for i in range(32):
        if (chosen >> i) & 1:
            data[len(data) - 4 + i // 8] ^= 1 << (i % 8)
    assert crc(data) == target
    return bytes(data)


def main():
    first = open(sys.argv[1], "rb").read()
    second = open(sys.argv[2], "rb").read()
    if len(first) != len(second):
        raise SystemExit(f"sizes differ: {len(first)} and {len(second)}")
    twin = forge_tail(second, crc(first))
    if twin == first:
        raise SystemExit("the files are the same")
    open(sys.argv[2], "wb").write(twin)


if __name__ == "__main__":
    main()
