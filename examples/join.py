#!/usr/bin/python3
"""Joins clips or pictures with a roll through rollfx.render: rollfx's own
job (the inputs fitted to one size and rate, rotation and colours kept, the
sound crossfaded in sync, any output format), with a progress line.

    /usr/bin/python3 examples/join.py a.mp4 b.mp4 joined.mp4 --duration 1 --direction up

Every option of `rollfx render` is a keyword of rollfx.render: --pix-fmt is
pix_fmt=, --no-audio is no_audio=True.
"""
import argparse
import sys

import rollfx


def show(done, total):
    print(f"\r{done}/{total} frames", end="", file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="+", help="the clips or pictures, in order (2 or more)")
    parser.add_argument("output")
    parser.add_argument("--duration", type=float, default=1.0, help="seconds of the roll (default 1)")
    parser.add_argument("--direction", default="left", choices=rollfx.DIRECTIONS)
    parser.add_argument("--reverse", action="store_true")
    parser.add_argument("--colour", default="white", help="a colour name, #rgb or #rrggbb (default white)")
    parser.add_argument("-y", "--overwrite", action="store_true")
    args = parser.parse_args()
    try:
        rollfx.render(args.inputs, args.output, duration=args.duration, direction=args.direction,
                      reverse=args.reverse, colour=args.colour, overwrite=args.overwrite, progress=show)
    except (rollfx.RenderError, ValueError) as e:
        raise SystemExit(f"\njoin.py: {e}")
    except KeyboardInterrupt:
        raise SystemExit("\njoin.py: stopped; nothing was written")
    print(f"\n{args.output}: written", file=sys.stderr)


if __name__ == "__main__":
    main()
