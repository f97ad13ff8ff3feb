#!/usr/bin/python3
"""Writes the seed corpora: the worked examples and the edge cases, encoded
the way the fuzz targets read their input (LLVM's FuzzedDataProvider takes
integers from the end of the input, most significant byte first)."""
import os
import struct
import sys


class Encoder:
    def __init__(self):
        self.tail = []

    def range(self, value, lo, hi):
        span, result = hi - lo, value - lo
        assert 0 <= result <= span, (value, lo, hi)
        n = 0
        while n < 8 and (span >> (8 * n)) > 0:
            n += 1
        for i in reversed(range(n)):
            self.tail.append((result >> (8 * i)) & 0xFF)

    def u8(self, v):
        self.range(v, 0, 0xFF)

    def u32(self, v):
        self.range(v & 0xFFFFFFFF, 0, 0xFFFFFFFF)

    def i32(self, v):
        self.range(v, -(2**31), 2**31 - 1)

    def u64(self, v):
        self.range(v, 0, 2**64 - 1)

    def float_bits(self, bits):
        self.u8(200)  # raw bits
        self.u32(bits)

    def data(self):
        return bytes(reversed(self.tail))


def fbits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


NAN, INF, NEG_INF = 0x7FC00000, 0x7F800000, 0xFF800000


def apply_seed(fw, fh, x, y, w, h, direction, options, colour, progress_bits):
    e = Encoder()
    e.range(fw, 1, 320)
    e.range(fh, 1, 96)
    e.range(x, 0, fw)
    e.range(y, 0, fh)
    e.range(w, 0, fw - x)
    e.range(h, -3, fh - y)
    e.u32(direction)
    e.u32(options)
    e.u32(colour)
    e.float_bits(progress_bits)
    for seed in (1, 2, 3, 4, 5):
        e.u64(seed * 0x9E3779B97F4A7C15 % 2**64)
    return e.data()


def render_seed(kind, width, height, slack, pixel_size, percent_bits, colour):
    e = Encoder()
    e.u8(0)  # kind from the small range
    e.range(kind, -2, 7)
    e.range(width, -3, 400)
    e.range(height, -3, 64)
    e.range(slack, 0, 9)
    if pixel_size == 3:
        e.u8(0)
    elif pixel_size == 4:
        e.u8(200)
    else:
        e.u8(250)
        e.range(pixel_size, -1, 8)
    e.float_bits(percent_bits)
    for c in colour:
        e.u8(c)
    for seed in (7, 8, 9):
        e.u64(seed * 0x9E3779B97F4A7C15 % 2**64)
    return e.data()


WORKED = 50 | 100 << 8 | 200 << 16  # pixel bytes (200, 100, 50)

APPLY = {
    "rows-height10-p50-kind4": (4, 10, 0, 0, 4, 10, 2, 0, WORKED, fbits(0.5)),
    "rows-height10-p50-kind3": (4, 10, 0, 0, 4, 10, 1, 0, WORKED, fbits(0.5)),
    "rows-height28-p12.5-backface": (3, 28, 0, 0, 3, 28, 2, 0, WORKED, fbits(0.125)),
    "columns-width20-p15-kind1": (20, 1, 0, 0, 20, 1, 4, 0, WORKED, fbits(0.15)),
    "columns-width20-p15-kind2": (20, 3, 0, 0, 20, 3, 8, 0, WORKED, fbits(0.15)),
    "columns-width98-p11": (98, 2, 0, 0, 98, 2, 4, 0, 0xFFFFFF, fbits(0.11)),
    "endpoint-zero": (13, 9, 2, 3, 7, 5, 15, 1, 0, 0),
    "endpoint-minus-zero": (13, 9, 2, 3, 7, 5, 15, 1, 0, 0x80000000),
    "endpoint-one": (13, 9, 2, 3, 7, 5, 15, 1, 0, fbits(1.0)),
    "below-one-reverse": (17, 15, 1, 1, 15, 13, 8, 1, WORKED, 0x3F7FFFFF),
    "tiniest-reverse": (17, 15, 0, 0, 17, 15, 1, 1, WORKED, 1),
    "nan": (21, 11, 0, 0, 21, 11, 4, 0, WORKED, NAN),
    "plus-infinity": (21, 11, 0, 0, 21, 11, 2, 0, WORKED, INF),
    "minus-infinity": (21, 11, 0, 0, 21, 11, 8, 0, WORKED, NEG_INF),
    "above-one": (9, 9, 0, 0, 9, 9, 1, 0, WORKED, fbits(1.25)),
    "below-zero": (9, 9, 0, 0, 9, 9, 4, 1, WORKED, fbits(-0.5)),
    "no-direction": (9, 9, 1, 1, 5, 5, 16, 1, WORKED, fbits(0.3)),
    "region-width-zero": (40, 30, 3, 2, 0, 10, 4, 0, WORKED, fbits(0.4)),
    "region-height-zero": (40, 30, 3, 2, 10, 0, 2, 0, WORKED, fbits(0.4)),
    "region-height-negative": (40, 30, 3, 2, 10, -3, 8, 0, WORKED, fbits(0.4)),
    "width1": (1, 7, 0, 0, 1, 7, 4, 0, WORKED, fbits(0.3)),
    "height1": (7, 1, 0, 0, 7, 1, 1, 0, WORKED, fbits(0.3)),
    "width5-stride16": (5, 4, 1, 1, 3, 2, 8, 0, WORKED, fbits(0.2)),
    "corner-region": (33, 21, 32, 20, 1, 1, 2, 0, WORKED, fbits(0.7)),
    "wide-backface": (320, 8, 0, 0, 320, 8, 4, 0, WORKED, fbits(0.05)),
    "wide-backface-kind2": (320, 8, 11, 1, 301, 6, 8, 0, WORKED, fbits(0.03)),
    "tall-backface": (8, 96, 0, 0, 8, 96, 1, 0, WORKED, fbits(0.06)),
    "all-bits": (64, 48, 10, 7, 50, 40, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, fbits(0.66)),
}

RENDER = {
    "kind-minus1": (-1, 9, 7, 0, 3, fbits(37.5)),
    "kind0": (0, 9, 7, 1, 3, fbits(37.5)),
    "kind5": (5, 9, 7, 2, 3, fbits(37.5)),
    "width0": (1, 0, 7, 0, 3, fbits(50.0)),
    "width-negative": (3, -2, 7, 0, 3, fbits(50.0)),
    "height0": (2, 9, 0, 0, 3, fbits(50.0)),
    "height-negative": (4, 9, -1, 0, 3, fbits(50.0)),
    "pixel-size4": (4, 9, 7, 0, 4, fbits(50.0)),
    "pixel-size4-columns-backface": (1, 300, 3, 0, 4, fbits(6.0)),
    "pixel-size4-rows-backface": (3, 5, 60, 2, 4, fbits(8.0)),
    "pixel-size7": (2, 9, 7, 0, 7, fbits(50.0)),
    "pixel-size0": (1, 9, 7, 0, 0, fbits(50.0)),
    "percent0-kind4": (4, 5, 10, 3, 3, 0),
    "percent0-kind1": (1, 10, 5, 3, 3, 0),
    "percent100-height10": (3, 4, 10, 0, 3, fbits(100.0)),
    "percent100-width16": (2, 16, 3, 0, 3, fbits(100.0)),
    "percent-nan": (1, 12, 3, 1, 3, NAN),
    "percent-inf": (2, 12, 3, 1, 3, INF),
    "percent-minus-inf": (3, 12, 3, 1, 3, NEG_INF),
    "percent-minus-zero": (4, 12, 3, 1, 3, 0x80000000),
    "worked-rows-50": (4, 4, 10, 0, 3, fbits(50.0)),
    "worked-rows-12.5": (3, 3, 28, 1, 3, fbits(12.5)),
    "worked-columns-15": (1, 20, 1, 0, 3, fbits(15.0)),
    "worked-columns-11": (2, 98, 2, 0, 3, fbits(11.0)),
    "width1-backface": (1, 1, 4, 0, 3, fbits(99.0)),
    "width2-p50": (2, 2, 3, 0, 3, fbits(50.0)),
    "wide-backface": (1, 400, 2, 9, 3, fbits(4.0)),
    "wide-backface-kind2": (2, 399, 2, 9, 3, fbits(9.0)),
    "tight-stride": (4, 8, 64, 0, 3, fbits(7.0)),
}


def main(out_dir):
    for target, seeds, make in (("apply_fuzzer", APPLY, apply_seed), ("render_fuzzer", RENDER, render_seed)):
        folder = os.path.join(out_dir, target)
        os.makedirs(folder, exist_ok=True)
        for name, args in seeds.items():
            if make is render_seed:
                args = (*args, (200, 100, 50))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(make(*args))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus"))
