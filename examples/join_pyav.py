#!/usr/bin/python3
"""Joins two clips with a roll by hand with PyAV and rollfx.roll: A plays,
its last frames roll away over B's first frames, then B plays on. The
frames outside the roll and the sound are passed on as they are (the sound
not even decoded: A's until the middle of the roll, then B's).

    /usr/bin/python3 examples/join_pyav.py a.mp4 b.mp4 joined.mp4 --duration 1 --direction up

It shows rollfx.roll on frames PyAV decodes, and what a hand-made join has
to get right, which rollfx.render (examples/join.py) does for any clips:
  - quality: x264 at --crf 18, not PyAV's default of 1 Mbit/s;
  - the colour matrix: the roll's frames are taken to RGB and back with the
    clips' own (BT.709 for HD, as players take an untagged one);
  - rates: the clips must have one frame rate, and their sound one codec,
    sample rate and layout (copied, it is not resampled);
  - rotation: PyAV does not show a clip's, so ffprobe is asked, and a
    rotated clip is refused.
B's frames are scaled to A's size when they differ (same shape only).
"""
import argparse
import collections
import fractions
import json
import os
import subprocess

import av

import rollfx

MATRICES = {"bt709": "ITU709", "smpte170m": "ITU601", "bt470bg": "ITU601", "fcc": "FCC", "smpte240m": "SMPTE240M"}


class Refused(Exception):
    pass


def probe(path):
    """What PyAV 10 does not show of the first video stream: its rotation
    and colour matrix, from ffprobe."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        raise Refused(f"{path}: ffprobe cannot read it: {out.stderr.strip()}")
    streams = json.loads(out.stdout).get("streams") or [{}]
    stream = streams[0]
    rotation = 0
    for side in stream.get("side_data_list", []):
        rotation = int(round(float(side.get("rotation", 0)))) or rotation
    return rotation, stream.get("color_space")


def matrix(path, colour_space, height):
    """The clip's colour matrix as PyAV's reformat names it; untagged: BT.709
    from 720 lines up, else BT.601."""
    if colour_space in MATRICES:
        return MATRICES[colour_space]
    if colour_space not in (None, "unknown", "gbr", "reserved"):
        raise Refused(f"{path}: colour matrix {colour_space}: this example handles bt709 and bt601 "
                      "(rollfx.render handles it: examples/join.py)")
    return "ITU709" if height >= 720 else "ITU601"


def check(a_path, b_path, a, b):
    a_video, b_video = a.streams.video[0], b.streams.video[0]
    for path in (a_path, b_path):
        rotation, _ = probe(path)
        if rotation:
            raise Refused(f"{path}: rotated by {rotation} degrees; this example does not turn frames "
                          "(rollfx.render does: examples/join.py)")
    if a_video.average_rate != b_video.average_rate:
        raise Refused(f"{b_path}: {float(b_video.average_rate or 0):g} fps, A is {float(a_video.average_rate or 0):g}: "
                      "this example joins clips of one rate (rollfx.render converts: examples/join.py)")
    if a.streams.audio and b.streams.audio:
        x, y = a.streams.audio[0].codec_context, b.streams.audio[0].codec_context
        ours = (x.name, x.sample_rate, x.layout.name)
        theirs = (y.name, y.sample_rate, y.layout.name)
        if ours != theirs:
            raise Refused(f"{b_path}: sound {theirs[0]} {theirs[1]} Hz {theirs[2]}, A's is {ours[0]} {ours[1]} Hz "
                          f"{ours[2]}: this example copies the sound, so both must be alike (rollfx.render "
                          "resamples: examples/join.py)")
    if a_video.width * b_video.height != b_video.width * a_video.height:
        raise Refused(f"{b_path}: {b_video.width}x{b_video.height}, not of A's shape {a_video.width}x{a_video.height} "
                      "(rollfx.render fits it: examples/join.py)")


def video_frames(container, stream, audio, keep_audio):
    """The clip's decoded video frames; its sound's packets go to keep_audio."""
    streams = [stream] + ([audio] if audio is not None else [])
    for packet in container.demux(*streams):
        if packet.stream is stream:
            yield from packet.decode()
        elif packet.dts is not None:
            keep_audio(packet)


def join(a_path, b_path, out_path, duration=1.0, codec="libx264", pix_fmt="yuv420p", crf=18, **look):
    a, b = av.open(a_path), av.open(b_path)
    out = None
    try:
        check(a_path, b_path, a, b)
        a_video, b_video = a.streams.video[0], b.streams.video[0]
        a_audio = a.streams.audio[0] if a.streams.audio else None
        b_audio = b.streams.audio[0] if b.streams.audio else None
        rate = a_video.average_rate or fractions.Fraction(25)
        count = max(2, round(duration * rate))
        width, height = a_video.codec_context.width, a_video.codec_context.height
        a_matrix = matrix(a_path, probe(a_path)[1], height)
        b_matrix = matrix(b_path, probe(b_path)[1], b_video.codec_context.height)

        out = av.open(out_path, "w")
        video = out.add_stream(codec, rate=rate)
        video.width, video.height, video.pix_fmt = width, height, pix_fmt
        if codec == "libx264":
            # Constant quality, and A's matrix written into the stream.
            name = {v: k for k, v in MATRICES.items()}[a_matrix]
            video.options = {"crf": str(crf), "x264-params": f"colormatrix={name}"}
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
            raise Refused(f"{a_path}: {len(tail)} frames, fewer than the roll's {count}")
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

        def rgb(frame, colour_matrix):
            return frame.reformat(format="rgb24", src_colorspace=colour_matrix).to_ndarray()

        # B: its first `count` frames under the roll, then the rest.
        b_sound = []
        for i, frame in enumerate(video_frames(b, b_video, b_audio, b_sound.append)):
            if frame.width != width or frame.height != height:
                frame = frame.reformat(width=width, height=height)
            if i < count:
                picture = rollfx.roll(rgb(tail.popleft(), a_matrix), rgb(frame, b_matrix), i / (count - 1), **look)
                rolled = av.VideoFrame.from_ndarray(picture, format="rgb24")
                write(rolled.reformat(format=pix_fmt, dst_colorspace=a_matrix))
            else:
                write(frame)
        if tail:
            raise Refused(f"{b_path}: fewer frames than the roll's {count}")
        if b_audio is not None and sound is not None:
            # B's sound from the middle of the roll, at its own time there.
            from_b = count / (2 * rate)
            pass_sound([p for p in b_sound if (p.pts if p.pts is not None else p.dts) * p.time_base >= from_b],
                       roll_start)

        for packet in video.encode():
            out.mux(packet)
        out.close()
        out = None
        return written
    finally:
        if out is not None:  # stopped half way: no half-written file is left
            out.close()
            os.remove(out_path)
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
    parser.add_argument("--crf", type=int, default=18, help="x264's constant quality (default 18)")
    args = parser.parse_args()
    try:
        frames = join(args.a, args.b, args.output, args.duration, args.codec, args.pix_fmt, args.crf,
                      direction=args.direction, reverse=args.reverse, colour=args.colour)
    except Refused as e:
        raise SystemExit(f"join_pyav.py: {e}")
    print(f"{args.output}: {frames} frames")


if __name__ == "__main__":
    main()
