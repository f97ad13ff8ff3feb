#!/usr/bin/python3
"""Joins two clips with a roll, with OpenCV: A plays, its last frames roll
away over B's first frames, then B plays on. OpenCV's frames are BGR, so
the roll is asked for order="bgr"; OpenCV writes no sound.

    /usr/bin/python3 examples/join_opencv.py a.mp4 b.mp4 joined.avi --duration 1 --fourcc MJPG

B's frames are scaled to A's size; the output has A's frame rate.
"""
import argparse
import collections

import cv2

import rollfx


def frames_of(capture):
    while True:
        ok, frame = capture.read()
        if not ok:
            return
        yield frame


def join(a_path, b_path, out_path, duration=1.0, fourcc="mp4v", **look):
    a, b = cv2.VideoCapture(a_path), cv2.VideoCapture(b_path)
    if not a.isOpened() or not b.isOpened():
        raise SystemExit(f"cannot open {a_path if not a.isOpened() else b_path}")
    rate = a.get(cv2.CAP_PROP_FPS) or 25.0
    width, height = int(a.get(cv2.CAP_PROP_FRAME_WIDTH)), int(a.get(cv2.CAP_PROP_FRAME_HEIGHT))
    count = max(2, round(duration * rate))
    out = cv2.VideoWriter(out_path, cv2.VideoWriter_fourcc(*fourcc), rate, (width, height))
    if not out.isOpened():
        raise SystemExit(f"{out_path}: OpenCV cannot write it with {fourcc}")
    written = 0
    try:
        tail = collections.deque()
        for frame in frames_of(a):
            tail.append(frame)
            if len(tail) > count:
                out.write(tail.popleft())
                written += 1
        if len(tail) < count:
            raise SystemExit(f"{a_path}: {len(tail)} frames, fewer than the roll's {count}")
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
            raise SystemExit(f"{b_path}: fewer frames than the roll's {count}")
    finally:
        out.release()
        a.release()
        b.release()
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("output")
    parser.add_argument("--duration", type=float, default=1.0, help="seconds of the roll (default 1)")
    parser.add_argument("--direction", default="left", choices=rollfx.DIRECTIONS)
    parser.add_argument("--reverse", action="store_true")
    parser.add_argument("--colour", default="white", help="a colour name, #rgb or #rrggbb (default white)")
    parser.add_argument("--fourcc", default="mp4v", help="the output's codec as OpenCV names it (default mp4v)")
    args = parser.parse_args()
    frames = join(args.a, args.b, args.output, args.duration, args.fourcc,
                  direction=args.direction, reverse=args.reverse, colour=args.colour)
    print(f"{args.output}: {frames} frames")


if __name__ == "__main__":
    main()
