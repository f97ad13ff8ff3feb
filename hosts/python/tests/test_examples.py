"""The examples join two clips: the rolled frames are the reference
renderer's, the frames before and after the roll are the decoder's, and
PyAV's join passes the sound through."""
import os
import subprocess
import sys

import av
import cv2
import numpy as np
import pytest

import roll_reference
from conftest import BUILD_DIR, SOURCE_DIR, picture

EXAMPLES = SOURCE_DIR / "examples"
KINDS = {"left": 1, "right": 2, "down": 3, "up": 4}
RATE = 10
SAMPLE_RATE = 8000


def run_example(name, *args):
    subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], check=True, env=os.environ,
                   capture_output=True)


def clip_pictures(rng, count, height=48, width=64):
    return [picture(rng, height, width, 3) for _ in range(count)]


def expected_join(a, b, count, kind, reverse, colour):
    rolled = [roll_reference.frame(a[len(a) - count + i], b[i], np.float32(i / (count - 1)), reverse, kind, colour,
                                   (0, 0, a[0].shape[1], a[0].shape[0])) for i in range(count)]
    return a[:len(a) - count] + rolled + b[count:]


def write_av_clip(path, pictures, tone):
    with av.open(str(path), "w") as out:
        video = out.add_stream("ffv1", rate=RATE)
        video.width, video.height, video.pix_fmt = pictures[0].shape[1], pictures[0].shape[0], "bgr0"
        sound = out.add_stream("pcm_s16le", rate=SAMPLE_RATE, layout="mono")
        for i, p in enumerate(pictures):
            frame = av.VideoFrame.from_ndarray(p, format="rgb24")
            frame.pts = i
            out.mux(video.encode(frame))
        seconds = len(pictures) / RATE
        samples = (np.sin(np.arange(int(seconds * SAMPLE_RATE)) * tone) * 12000).astype(np.int16)
        for at in range(0, len(samples), 800):
            chunk = av.AudioFrame.from_ndarray(samples[None, at:at + 800], format="s16", layout="mono")
            chunk.sample_rate, chunk.pts = SAMPLE_RATE, at
            out.mux(sound.encode(chunk))
        out.mux(video.encode())
        out.mux(sound.encode())
    return samples


def read_av(path):
    with av.open(str(path)) as c:
        pictures = [f.to_ndarray(format="rgb24") for f in c.decode(video=0)]
    with av.open(str(path)) as c:
        sound = np.concatenate([f.to_ndarray().reshape(-1) for f in c.decode(audio=0)]) if c.streams.audio else None
    return pictures, sound


@pytest.mark.parametrize("direction,reverse,colour", [("up", False, ("#f80", (255, 136, 0))),
                                                      ("left", True, ("teal", (0, 128, 128)))])
def test_pyav_join(tmp_path, rng, direction, reverse, colour):
    a_pictures, b_pictures = clip_pictures(rng, 20), clip_pictures(rng, 15)
    a_sound = write_av_clip(tmp_path / "a.mkv", a_pictures, 0.05)
    b_sound = write_av_clip(tmp_path / "b.mkv", b_pictures, 0.11)
    a, _ = read_av(tmp_path / "a.mkv")
    b, _ = read_av(tmp_path / "b.mkv")
    args = ["--duration", "0.6", "--direction", direction, "--colour", colour[0], "--codec", "ffv1",
            "--pix-fmt", "bgr0"] + (["--reverse"] if reverse else [])
    run_example("join_pyav.py", tmp_path / "a.mkv", tmp_path / "b.mkv", tmp_path / "joined.mkv", *args)
    got, sound = read_av(tmp_path / "joined.mkv")
    want = expected_join(a, b, 6, KINDS[direction], reverse, colour[1])
    assert len(got) == len(want) == 29
    for i, (g, w) in enumerate(zip(got, want)):
        np.testing.assert_array_equal(g, w, err_msg=f"frame {i}")
    # The sound: A's until the middle of the roll (1.7 s), then B's from 0.3 s.
    cut = int(1.7 * SAMPLE_RATE)
    np.testing.assert_array_equal(sound[:cut], a_sound[:cut])
    np.testing.assert_array_equal(sound[cut:cut + 4000], b_sound[int(0.3 * SAMPLE_RATE):][:4000])
    assert abs(len(sound) / SAMPLE_RATE - len(got) / RATE) < 0.15


def write_cv_clip(path, pictures):
    out = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"FFV1"), RATE, (pictures[0].shape[1], pictures[0].shape[0]))
    for p in pictures:
        out.write(p)
    out.release()


def read_cv(path):
    capture, pictures = cv2.VideoCapture(str(path)), []
    while True:
        ok, frame = capture.read()
        if not ok:
            return pictures
        pictures.append(frame)


def test_opencv_join(tmp_path, rng):
    write_cv_clip(tmp_path / "a.avi", clip_pictures(rng, 12))
    write_cv_clip(tmp_path / "b.avi", clip_pictures(rng, 9))
    a, b = read_cv(tmp_path / "a.avi"), read_cv(tmp_path / "b.avi")
    run_example("join_opencv.py", tmp_path / "a.avi", tmp_path / "b.avi", tmp_path / "joined.avi", "--duration",
                "0.5", "--direction", "right", "--colour", "#102030", "--fourcc", "FFV1")
    got = read_cv(tmp_path / "joined.avi")
    want = expected_join(a, b, 5, KINDS["right"], False, (0x30, 0x20, 0x10))  # BGR: blue first
    assert len(got) == len(want) == 16
    for i, (g, w) in enumerate(zip(got, want)):
        np.testing.assert_array_equal(g, w, err_msg=f"frame {i}")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *map(str, args)], check=True)


def lavfi_clip(path, size="64x48", rate=10, seconds=2, sample_rate=48000, rotate=None, source="testsrc2"):
    made = path.with_name("unrotated-" + path.name) if rotate else path
    ffmpeg("-f", "lavfi", "-i", f"{source}=s={size}:r={rate}:d={seconds}", "-f", "lavfi",
           "-i", f"sine=f=440:r={sample_rate}:d={seconds}", "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
           "-c:v", "libx264", "-crf", "12", "-colorspace", "bt709", "-c:a", "aac", "-shortest", made)
    if rotate:  # a phone's clip: the picture as stored, with the turn to show it in the container
        ffmpeg("-i", made, "-c", "copy", "-metadata:s:v", f"rotate={rotate}", path)
    return path


REFUSALS = [  # the example, B's clip, what the message says
    ("join_pyav.py", dict(rate=20), "20 fps, A is 10"),
    ("join_pyav.py", dict(sample_rate=44100), "44100 Hz"),
    ("join_pyav.py", dict(rotate=90), "rotated by 90 degrees"),
    ("join_pyav.py", dict(size="80x48"), "not of A's shape"),
    ("join_opencv.py", dict(rate=20), "20 fps, A is 10"),
    ("join_opencv.py", dict(rotate=90), "rotated by 90 degrees"),
    ("join_opencv.py", dict(size="80x48"), "not of A's shape"),
]


@pytest.mark.parametrize("example,b,said", REFUSALS, ids=[f"{e}-{s}" for e, _, s in REFUSALS])
def test_what_an_example_cannot_do_is_refused(tmp_path, example, b, said):
    a = lavfi_clip(tmp_path / "a.mp4")
    b = lavfi_clip(tmp_path / "b.mp4", **b)
    run = subprocess.run([sys.executable, str(EXAMPLES / example), a, b, tmp_path / "out.mkv"], env=os.environ,
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert run.stderr.startswith(f"{example}: {b}: ") and said in run.stderr, run.stderr
    assert not (tmp_path / "out.mkv").exists()


def test_opencv_refuses_hd_clips_it_would_shift(tmp_path):
    a = lavfi_clip(tmp_path / "a.mp4", size="1280x720", seconds=1)
    b = lavfi_clip(tmp_path / "b.mp4", size="1280x720", seconds=1)
    run = subprocess.run([sys.executable, str(EXAMPLES / "join_opencv.py"), a, b, tmp_path / "out.mkv"],
                         env=os.environ, capture_output=True, text=True)
    assert run.returncode != 0 and "BT.709" in run.stderr, run.stderr
    assert not (tmp_path / "out.mkv").exists()


def rgb_frames(path, matrix="bt709"):
    """The clip's frames in RGB, taken from Y'CbCr with `matrix` by FFmpeg."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vf",
                          f"scale=in_color_matrix={matrix}:in_range=tv:out_range=pc,format=rgb24", "-f", "rawvideo",
                          "-"], check=True, capture_output=True).stdout
    with av.open(str(path)) as c:
        w, h = c.streams.video[0].width, c.streams.video[0].height
    return np.frombuffer(out, np.uint8).reshape(-1, h, w, 3).astype(int)


def test_pyav_keeps_an_hd_clips_colours_and_quality(tmp_path):
    """A 720p BT.709 join: the frames before the roll are A's (x264 at its
    constant quality), and the roll's first frame, which is A's picture,
    has A's colours: no jump where the roll begins."""
    a = lavfi_clip(tmp_path / "a.mp4", size="1280x720", seconds=1)
    b = lavfi_clip(tmp_path / "b.mp4", size="1280x720", seconds=1, source="smptehdbars")
    run_example("join_pyav.py", a, b, tmp_path / "joined.mp4", "--duration", "0.5")
    got, want = rgb_frames(tmp_path / "joined.mp4"), rgb_frames(a)
    assert len(got) == 15
    before = got[:5] - want[:5]
    psnr = 10 * np.log10(255 ** 2 / np.mean(before.astype(float) ** 2))
    assert psnr > 40, psnr
    jump = np.abs(got[5] - want[5]).mean()
    assert jump < 1.5, jump


def test_join_is_rollfx_render(tmp_path):
    a = lavfi_clip(tmp_path / "a.mp4", rate=25)
    b = lavfi_clip(tmp_path / "b.mp4", rate=50, size="80x60", sample_rate=44100, rotate=90)
    run_example("join.py", a, b, tmp_path / "joined.mkv", "--duration", "0.5", "--direction", "up")
    cli = subprocess.run([str(BUILD_DIR / "rollfx"), "render", "-q", "-o", str(tmp_path / "cli.mkv"), "--duration",
                          "0.5", "--direction", "up", str(a), str(b)], capture_output=True, text=True)
    assert cli.returncode == 0, cli.stderr

    def hashes(path):
        return subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "framemd5", "-"], check=True,
                              capture_output=True, text=True).stdout.splitlines()[4:]
    assert hashes(tmp_path / "joined.mkv") == hashes(tmp_path / "cli.mkv")
