#!/usr/bin/python3
"""Joins two clips with a roll by hand with OpenCV and rollfx.roll: A plays,
its last frames roll away over B's first frames, then B plays on. OpenCV's
frames are BGR, so the roll is asked for order="bgr".

    /usr/bin/python3 examples/join_opencv.py a.mp4 b.mp4 joined.mkv --duration 1

It shows rollfx.roll on frames OpenCV decodes, and what a hand-made join
with OpenCV cannot do, which rollfx.render (examples/join.py) does:
  - no sound: OpenCV writes none;
  - quality: written lossless (FFV1) by default, as OpenCV sets no quality
    for its other codecs (--fourcc mp4v is small and blurred);
  - the clips must have one frame rate and one shape (B is scaled to A's
    size, never stretched), and a rotated clip is refused, as OpenCV's own
    turning of it is not to be relied on.
  - the colour matrix: OpenCV takes every clip to BGR with BT.601's, which
    shifts and clips the colours of an HD clip (BT.709's, as players take
    one of 720 lines and more): HD clips are refused unless --matrix bt601
    says they are BT.601's.
"""
import argparse
import collections
import os

import cv2

import rollfx


class Refused(Exception):
    pass


def frames_of(capture):
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield frame


def check(a_path, b_path, a, b):
    for path, capture in ((a_path, a), (b_path, b)):
        if not capture.isOpened():
            raise Refused(f"{path}: OpenCV cannot open it")
        rotation = capture.get(cv2.CAP_PROP_ORIENTATION_META)
        if rotation:
            raise Refused(f"{path}: rotated by {rotation:g} degrees; this example does not turn frames "
                          "(rollfx.render does: examples/join.py)")
    rates = a.get(cv2.CAP_PROP_FPS), b.get(cv2.CAP_PROP_FPS)
    if abs(rates[0] - rates[1]) > 1e-3:
        raise Refused(f"{b_path}: {rates[1]:g} fps, A is {rates[0]:g}: this example joins clips of one rate "
                      "(rollfx.render converts: examples/join.py)")
    (aw, ah), (bw, bh) = [(int(c.get(cv2.CAP_PROP_FRAME_WIDTH)), int(c.get(cv2.CAP_PROP_FRAME_HEIGHT))) for c in (a, b)]
    if aw * bh != bw * ah:
        raise Refused(f"{b_path}: {bw}x{bh}, not of A's shape {aw}x{ah} (rollfx.render fits it: examples/join.py)")


def join(a_path, b_path, out_path, duration=1.0, fourcc="FFV1", matrix="auto", **look):
    a, b = cv2.VideoCapture(a_path), cv2.VideoCapture(b_path)
    out = None
    try:
        check(a_path, b_path, a, b)
        rate = a.get(cv2.CAP_PROP_FPS) or 25.0
        width, height = int(a.get(cv2.CAP_PROP_FRAME_WIDTH)), int(a.get(cv2.CAP_PROP_FRAME_HEIGHT))
        count = max(2, round(duration * rate))
        if matrix == "auto" and height >= 720:
            raise Refused(f"{a_path}: {width}x{height}: an HD clip's colours are BT.709's, which OpenCV decodes with "
                          "BT.601's (use rollfx.render: examples/join.py; or --matrix bt601 if it is BT.601)")
        out = cv2.VideoWriter(out_path, cv2.VideoWriter_fourcc(*fourcc), rate, (width, height))
        if not out.isOpened():
            raise Refused(f"{out_path}: OpenCV cannot write it with {fourcc}")
        written = 0
        tail = collections.deque()
        for frame in frames_of(a):
            tail.append(frame)
            if len(tail) > count:
                out.write(tail.popleft())
                written += 1
        if len(tail) < count:
            raise Refused(f"{a_path}: {len(tail)} frames, fewer than the roll's {count}")
        picture = None
        for i, frame in enumerate(frames_of(b)):
            if frame.shape[:2] != (height, width):
                frame = cv2.resize(frame, (width, height), interpolation=cv2.INTER_AREA)
            if i < count:
                picture = rollfx.roll(tail.popleft(), frame, i / (count - 1), order="bgr", out=picture, **look)
                out.write(picture)
            else:
                out.write(frame)
            written += 1
        if tail:
            raise Refused(f"{b_path}: fewer frames than the roll's {count}")
        out.release()
        out = None
        return written
    finally:
        if out is not None:  # stopped half way: no half-written file is left
            out.release()
            if os.path.exists(out_path):
                os.remove(out_path)
        a.release()
        b.release()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("output")
    parser.add_argument("--duration", type=float, default=1.0, help="seconds of the roll (default 1)")
    parser.add_argument("--direction", default="left", choices=rollfx.DIRECTIONS)
    parser.add_argument("--reverse", action="store_true")
    parser.add_argument("--colour", default="white", help="a colour name, #rgb or #rrggbb (default white)")
    parser.add_argument("--fourcc", default="FFV1", help="the output's codec as OpenCV names it (default FFV1, "
                                                         "lossless)")
    parser.add_argument("--matrix", default="auto", choices=("auto", "bt601"),
                        help="the clips' colour matrix (default auto: BT.709 from 720 lines up, refused)")
    args = parser.parse_args()
    try:
        frames = join(args.a, args.b, args.output, args.duration, args.fourcc, args.matrix,
                      direction=args.direction, reverse=args.reverse, colour=args.colour)
    except Refused as e:
        raise SystemExit(f"join_opencv.py: {e}")
    print(f"{args.output}: {frames} frames")


if __name__ == "__main__":
    main()
