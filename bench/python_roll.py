#!/usr/bin/python3
"""rollfx for Python against the C++ call it makes, in one run, at 1080p:

  per call   rollfx.roll(a, b, p, out=o) over a transition's progresses,
             against RollRenderFrame over the same progresses in a C++ loop
             (and rollfx.roll without out=, which allocates each frame)
  threads    frames per second of 4 Python threads each rolling frames,
             against one thread

    PYTHONPATH=build/python:build/python-bench bench/python_roll.py [--rounds N]
The per-call figures are the best of N interleaved rounds (default 7), the
threads' the median of N."""
import argparse
import statistics
import threading
import time

import numpy as np

import roll_c_timing
import rollfx

KINDS = {"left": 1, "down": 3}


def median_of(rounds, run):
    return statistics.median(run() for _ in range(rounds))


def per_call(rounds, channels, direction, count=25, size=(1080, 1920), passes=4):
    rng = np.random.default_rng(1)
    a, b = (rng.integers(0, 256, size + (channels,), dtype=np.uint8) for _ in range(2))
    out = np.empty_like(a)
    # The roll's frames (not the copies at 0 and 1), `passes` times over.
    progresses = [np.float32(i / (count - 1)) for i in range(1, count - 1)] * passes
    floats = [float(p) for p in progresses]

    def binding():
        start = time.perf_counter()
        for p in floats:
            rollfx.roll(a, b, p, direction=direction, out=out)
        return time.perf_counter() - start

    def allocating():
        start = time.perf_counter()
        for p in floats:
            rollfx.roll(a, b, p, direction=direction)
        return time.perf_counter() - start

    def c_loop():
        return roll_c_timing.time_frames(a, b, out, progresses, KINDS[direction], False, 1)

    runs = (c_loop, binding, allocating)
    for run in runs:
        run()  # warm: pages of `out` touched, caches filled
    # Interleaved rounds, each begun by the next of the three (what ran
    # before moves the caches), the best of each: the machine's other load
    # moves all three alike within a round.
    times = [[], [], []]
    for r in range(rounds):
        for k in range(3):
            i = (r + k) % 3
            times[i].append(runs[i]())
    c, py, alloc = (min(t) / len(floats) for t in times)
    return c, py, alloc


def threads(rounds, workers, frames_each=24):
    rng = np.random.default_rng(2)
    a, b = (rng.integers(0, 256, (1080, 1920, 3), dtype=np.uint8) for _ in range(2))
    outs = [np.empty_like(a) for _ in range(workers)]

    def work(out):
        for i in range(frames_each):
            rollfx.roll(a, b, (i + 1) / (frames_each + 1), direction="left", out=out)

    def run():
        ts = [threading.Thread(target=work, args=(o,)) for o in outs]
        start = time.perf_counter()
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        return time.perf_counter() - start

    run()
    return workers * frames_each / median_of(rounds, run)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    print("| 1080p frame | C++ call | rollfx.roll(out=) | ratio | rollfx.roll() | ratio |")
    print("|---|---|---|---|---|---|")
    for channels in (3, 4):
        for direction in KINDS:
            c, py, alloc = per_call(args.rounds, channels, direction)
            print(f"| {channels} bytes, {direction} | {c * 1e3:.3f} ms | {py * 1e3:.3f} ms | {py / c:.3f} "
                  f"| {alloc * 1e3:.3f} ms | {alloc / c:.3f} |")
    # What a call adds, on a frame of one pixel, beside the 1080p call.
    c1, py1, alloc1 = per_call(args.rounds * 5, 3, "left", size=(1, 1), passes=400)
    c, _, _ = per_call(args.rounds, 3, "left")
    print()
    print(f"A call's own cost (1x1 frames): rollfx.roll(out=) {(py1 - c1) * 1e6:.2f} us, rollfx.roll() "
          f"{(alloc1 - c1) * 1e6:.2f} us over the C++ call; {(py1 - c1) / c * 100:.2f} % and "
          f"{(alloc1 - c1) / c * 100:.2f} % of a 1080p call ({c * 1e3:.3f} ms)")
    one = threads(args.rounds, 1)
    print()
    print("| threads | frames/s | against 1 thread |")
    print("|---|---|---|")
    print(f"| 1 | {one:.0f} | 1.00 |")
    for n in (2, 4):
        many = threads(args.rounds, n)
        print(f"| {n} | {many:.0f} | {many / one:.2f} |")


if __name__ == "__main__":
    main()
