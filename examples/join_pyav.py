#!/usr/bin/python3
"""Joins two clips with a roll, with PyAV: A plays, its last frames roll
away over B's first frames, then B plays on. The sound is passed through
as it is (no decoding): A's until the middle of the roll, then B's.

    /usr/bin/python3 examples/join_pyav.py a.mp4 b.mp4 joined.mp4 --duration 1 --direction up

B's frames are scaled to A's size; the output has A's frame rate (its
frames are counted, not timed: a clip of another rate plays at A's).
"""
import argparse
import collections
import fractions

import av

import rollfx


def video_frames(container, stream, audio, keep_audio):
    """The clip's decoded video frames; its sound's packets go to keep_audio."""
    streams = [stream] + ([audio] if audio is not None else [])
    for packet in container.demux(*streams):
        if packet.stream is stream:
            yield from packet.decode()
        elif packet.dts is not None:
            keep_audio(packet)


def join(a_path, b_path, out_path, duration=1.0, codec="libx264", pix_fmt="yuv420p", **look):
    a, b = av.open(a_path), av.open(b_path)
    out = av.open(out_path, "w")
    try:
        a_video, b_video = a.streams.video[0], b.streams.video[0]
        a_audio = a.streams.audio[0] if a.streams.audio else None
        b_audio = b.streams.audio[0] if b.streams.audio else None
        rate = a_video.average_rate or fractions.Fraction(25)
        count = max(2, round(duration * rate))
        width, height = a_video.codec_context.width, a_video.codec_context.height

        video = out.add_stream(codec, rate=rate)
        video.width, video.height, video.pix_fmt = width, height, pix_fmt
        # The frames' clock (the stream's own changes to the muxer's).
        frame_time = 1 / fractions.Fraction(rate)
        video.codec_context.time_base = frame_time
        sound = out.add_stream(template=a_audio) if a_audio is not None else None

        written = 0

        def write(frame):
            nonlocal written
            frame.pts, frame.time_base = written, frame_time
            frame.pict_type = av.video.frame.PictureType.NONE  # the decoder's I/P/B are not the encoder's
            written += 1
            for packet in video.encode(frame):
                out.mux(packet)

        # A: every frame but the last `count`, which wait for the roll.
        a_sound = []
        tail = collections.deque()
        for frame in video_frames(a, a_video, a_audio, a_sound.append):
            tail.append(frame)
            if len(tail) > count:
                write(tail.popleft())
        if len(tail) < count:
            raise SystemExit(f"{a_path}: {len(tail)} frames, fewer than the roll's {count}")
        roll_start = written / rate  # seconds into the output where B begins
        cut = roll_start + count / (2 * rate)

        def pass_sound(packets, start, until=None):
            """One clip's sound packets, moved to begin `start` seconds into
            the output; those from `until` on (clip time) are left out."""
            if sound is None:
                return
            for p in packets:
                at = p.pts if p.pts is not None else p.dts
                if until is not None and at * p.time_base >= until:
                    continue
                shift = round(start / p.time_base)
                if p.pts is not None:
                    p.pts += shift
                p.dts += shift
                p.stream = sound
                out.mux(p)

        pass_sound(a_sound, 0, until=cut)

        # B: its first `count` frames under the roll, then the rest.
        b_sound = []
        for i, frame in enumerate(video_frames(b, b_video, b_audio, b_sound.append)):
            if frame.width != width or frame.height != height:
                frame = frame.reformat(width=width, height=height)
            if i < count:
                first_image = tail.popleft().to_ndarray(format="rgb24")
                second_image = frame.to_ndarray(format="rgb24")
                picture = rollfx.roll(first_image, second_image, i / (count - 1), **look)
                write(av.VideoFrame.from_ndarray(picture, format="rgb24"))
            else:
                write(frame)
        if tail:
            raise SystemExit(f"{b_path}: fewer frames than the roll's {count}")
        if b_audio is not None and sound is not None and b_audio.codec_context.name == a_audio.codec_context.name:
            # B's sound from the middle of the roll, at its own time there.
            from_b = count / (2 * rate)
            pass_sound([p for p in b_sound if (p.pts if p.pts is not None else p.dts) * p.time_base >= from_b],
                       roll_start)

        for packet in video.encode():
            out.mux(packet)
        return written
    finally:
        out.close()
        a.close()
        b.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("output")
    parser.add_argument("--duration", type=float, default=1.0, help="seconds of the roll (default 1)")
    parser.add_argument("--direction", default="left", choices=rollfx.DIRECTIONS)
    parser.add_argument("--reverse", action="store_true")
    parser.add_argument("--colour", default="white", help="a colour name, #rgb or #rrggbb (default white)")
    parser.add_argument("--codec", default="libx264")
    parser.add_argument("--pix-fmt", default="yuv420p")
    args = parser.parse_args()
    frames = join(args.a, args.b, args.output, args.duration, args.codec, args.pix_fmt,
                  direction=args.direction, reverse=args.reverse, colour=args.colour)
    print(f"{args.output}: {frames} frames")


if __name__ == "__main__":
    main()
