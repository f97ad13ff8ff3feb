"""rollfx.render runs rollfx's own job: the files it writes are those the
command line writes for the same options; bad keywords and values are named;
a failed job raises RenderError with rollfx's message; the interpreter's
lock is free while it runs; an interrupt or a raising callback stops it with
nothing left behind."""
import fractions
import hashlib
import os
import pickle
import subprocess
import sys
import threading

import numpy as np
import pytest

import rollfx
from conftest import BUILD_DIR

ROLLFX = BUILD_DIR / "rollfx"


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *map(str, args)], check=True)


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    """A 25 fps clip with a tone and a 50 fps clip of another size with
    another tone; and a picture."""
    d = tmp_path_factory.mktemp("clips")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=2",
           "-c:v", "libx264", "-c:a", "aac", "-shortest", d / "a.mp4")
    ffmpeg("-f", "lavfi", "-i", "smptebars=s=176x144:r=50:d=2", "-f", "lavfi", "-i", "sine=f=660:r=44100:d=2",
           "-c:v", "libx264", "-c:a", "aac", "-shortest", d / "b.mp4")
    ffmpeg("-f", "lavfi", "-i", "rgbtestsrc=s=160x120", "-frames:v", "1", d / "c.png")
    return d


def decoded(path):
    """The decoded frames and sound of a file, as FFmpeg's hashes."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "framemd5", "-"], check=True,
                          capture_output=True, text=True).stdout.splitlines()[4:]


def cli(args):
    return subprocess.run([str(ROLLFX), "render", "-q", *map(str, args)], capture_output=True, text=True)


# Keywords, and the command line's options they stand for.
BOTH = ("joined.mkv", "frame-%03d.png")
SAME_JOBS = [
    (dict(), [], BOTH),
    (dict(direction="up", reverse=True, colour=(255, 136, 0), duration=0.6),
     ["--direction", "up", "--reverse", "--colour", "#ff8800", "--duration", "0.6"], BOTH),
    (dict(size=(np.int64(128), 96), fps=fractions.Fraction(30000, 1001), region=(8, 4, 100, 80), crf=np.int32(30)),
     ["--size", "128x96", "--fps", "30000/1001", "--region", "8,4,100,80", "--crf", "30"], ("joined.mp4",)),
    (dict(no_audio=True, pix_fmt="yuv444p", offset=0.4, jobs=2), ["--no-audio", "--pix-fmt", "yuv444p",
                                                                   "--offset", "0.4", "-j", "2"], ("joined.mov",)),
    (dict(audio_stream=0, background="navy", color="teal"), ["--audio-stream", "0", "--background", "navy",
                                                              "--colour", "teal"], ("joined.webm",)),
]


@pytest.mark.parametrize("keywords,options,outputs", SAME_JOBS, ids=range(len(SAME_JOBS)))
def test_the_command_lines_job(tmp_path, clips, keywords, options, outputs):
    for out in outputs:
        mine, theirs = tmp_path / "py", tmp_path / "cli"
        mine.mkdir(exist_ok=True)
        theirs.mkdir(exist_ok=True)
        rollfx.render([clips / "a.mp4", str(clips / "b.mp4")], mine / out, **keywords)
        run = cli(["-o", theirs / out, *options, clips / "a.mp4", clips / "b.mp4"])
        assert run.returncode == 0, run.stderr
        mine_files, their_files = sorted(os.listdir(mine)), sorted(os.listdir(theirs))
        assert mine_files == their_files
        for name in mine_files:
            if name.endswith(".png"):
                assert (mine / name).read_bytes() == (theirs / name).read_bytes(), name
            else:
                assert decoded(mine / name) == decoded(theirs / name), name


def test_pictures_and_a_contact_sheet(tmp_path, clips):
    rollfx.render([clips / "c.png", clips / "a.mp4"], tmp_path / "out.gif", sheet=tmp_path / "sheet.png",
                  duration="00:00:00.5")
    run = cli(["-o", tmp_path / "cli.gif", "--sheet", tmp_path / "cli.png", "--duration", "0.5", clips / "c.png",
               clips / "a.mp4"])
    assert run.returncode == 0, run.stderr
    assert decoded(tmp_path / "out.gif") == decoded(tmp_path / "cli.gif")
    assert (tmp_path / "sheet.png").read_bytes() == (tmp_path / "cli.png").read_bytes()


FAULTS = [  # keywords, the error, the start of its message
    (dict(direction="sideways"), ValueError, "direction: sideways: unknown direction"),
    (dict(preset="fastest"), ValueError, "preset: fastest not in"),
    (dict(fps="fast"), ValueError, "fps: fast: not a frame rate"),
    (dict(region=(1, 2)), ValueError, "region: 1,2: expected 4 numbers"),
    (dict(colour=(1, 2)), ValueError, "colour: expected (r, g, b) of 0 to 255"),
    (dict(colour=(0, 0, 256)), ValueError, "colour: expected (r, g, b) of 0 to 255"),
    (dict(duration=True), TypeError, "duration: expected a value"),
    (dict(reverse=1), TypeError, "reverse: a flag, expected True or False"),
    (dict(reverse="yes"), TypeError, "reverse: a flag"),
    (dict(size={1: 2}), TypeError, "size: expected a str, a number or a tuple"),
    (dict(sideways=True), TypeError, "render() got an unexpected keyword argument 'sideways'"),
    (dict(output="x.mp4"), TypeError, "render() got multiple values for argument 'output'"),
]


@pytest.mark.parametrize("keywords,error,message", FAULTS, ids=[f[2].split(":")[0] for f in FAULTS])
def test_bad_keywords_are_named(tmp_path, clips, keywords, error, message):
    with pytest.raises(error) as raised:
        rollfx.render([clips / "a.mp4", clips / "b.mp4"], tmp_path / "out.mp4", **keywords)
    assert str(raised.value).startswith(message), str(raised.value)
    assert "\n" not in str(raised.value)
    assert os.listdir(tmp_path) == []


def test_progress_must_be_a_function(tmp_path, clips):
    with pytest.raises(TypeError, match="^progress: expected a function of"):
        rollfx.render([clips / "a.mp4", clips / "b.mp4"], tmp_path / "out.mp4", progress=5)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("inputs,error,message", [
    ("a.mp4", TypeError, "inputs: expected a list of files, got str"),
    (["a.mp4"], ValueError, "inputs: a roll needs 2 or more files, got 1"),
    (["a.mp4", 3], TypeError, "inputs[1]: expected a file name"),
])
def test_bad_inputs_are_named(tmp_path, inputs, error, message):
    with pytest.raises(error, match="^" + message.replace("[", r"\[").replace("]", r"\]")):
        rollfx.render(inputs, tmp_path / "out.mp4")


def test_a_failed_job_names_the_file(tmp_path, clips):
    (tmp_path / "broken.mp4").write_bytes(b"not a clip" * 100)
    (tmp_path / "exists.mp4").write_bytes(b"keep")
    cases = [
        ([clips / "a.mp4", tmp_path / "missing.mp4"], tmp_path / "out.mp4", "missing.mp4: cannot open"),
        ([clips / "a.mp4", tmp_path / "broken.mp4"], tmp_path / "out.mp4", "broken.mp4: "),
        ([clips / "a.mp4", clips / "b.mp4"], tmp_path / "exists.mp4",
         "exists.mp4: already exists (use overwrite=True to overwrite)"),
    ]
    for inputs, output, message in cases:
        with pytest.raises(rollfx.RenderError) as raised:
            rollfx.render(inputs, output)
        assert isinstance(raised.value, RuntimeError) and raised.value.status == 1
        assert message in str(raised.value) and str(raised.value).startswith(str(tmp_path)), str(raised.value)
    assert sorted(os.listdir(tmp_path)) == ["broken.mp4", "exists.mp4"]
    assert (tmp_path / "exists.mp4").read_bytes() == b"keep"
    rollfx.render([clips / "a.mp4", clips / "b.mp4"], tmp_path / "exists.mp4", overwrite=True)
    assert decoded(tmp_path / "exists.mp4")


def test_progress_is_reported_up_to_the_total(tmp_path, clips):
    seen = []
    rollfx.render([clips / "a.mp4", clips / "b.mp4"], tmp_path / "out.mkv",
                  progress=lambda done, total: seen.append((done, total, threading.get_ident())))
    frames = len([line for line in decoded(tmp_path / "out.mkv") if line.startswith("0,")])
    assert seen and seen[-1][:2] == (frames, frames)
    assert [d for d, _, _ in seen] == sorted(d for d, _, _ in seen)
    assert {t for _, _, t in seen} == {threading.get_ident()}


def test_the_lock_is_free_while_the_job_runs(tmp_path, clips):
    """Another thread runs Python all through the job: with the lock held by
    the job it would run only between the job's progress calls."""
    steps = []
    job = threading.Thread(target=rollfx.render, args=([clips / "a.mp4", clips / "b.mp4"], tmp_path / "out.mkv"),
                           kwargs=dict(size="640x480", duration=1.5))
    job.start()
    while job.is_alive():
        steps.append(1)
    job.join()
    assert (tmp_path / "out.mkv").is_file()
    assert len(steps) > 10000, len(steps)


STOP_SCRIPT = r"""
import os, signal, sys
import rollfx
out, how = sys.argv[1], sys.argv[2]
class Stop(Exception):
    pass
def progress(done, total):
    if done >= 10:
        if how == "sigint":
            os.kill(os.getpid(), signal.SIGINT)
        else:
            raise Stop(f"{done} of {total}")
try:
    rollfx.render(sys.argv[3:], out, size="1280x720", duration=1.5, progress=progress)
except KeyboardInterrupt:
    print("KeyboardInterrupt")
except Stop as e:
    print("Stop", e)
"""


@pytest.mark.parametrize("how,said", [("sigint", "KeyboardInterrupt"), ("raise", "Stop 1")])
@pytest.mark.parametrize("output", ["out.mkv", "seq-%04d.png"])
def test_a_stop_leaves_nothing(tmp_path, clips, how, said, output):
    folder = tmp_path / "out"
    folder.mkdir()
    run = subprocess.run([sys.executable, "-c", STOP_SCRIPT, str(folder / output), how, str(clips / "a.mp4"),
                          str(clips / "b.mp4")], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith(said), run.stdout + run.stderr
    assert os.listdir(folder) == []


def test_the_functions_pickle_and_run_in_other_processes(tmp_path, clips):
    import concurrent.futures
    import multiprocessing
    for f in (rollfx.roll, rollfx.frames, rollfx.render):
        assert pickle.loads(pickle.dumps(f)) is f
    a = np.zeros((6, 8, 3), np.uint8)
    b = np.full((6, 8, 3), 200, np.uint8)
    want = [rollfx.roll(a, b, p) for p in (0.25, 0.5)]
    context = multiprocessing.get_context("spawn")
    with context.Pool(2) as pool:
        got = pool.starmap(rollfx.roll, [(a, b, 0.25), (a, b, 0.5)])
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        jobs = [pool.submit(rollfx.render, [clips / "a.mp4", clips / "b.mp4"], tmp_path / f"{i}.mkv", duration=0.4 * i)
                for i in (1, 2)]
        for j in jobs:
            assert j.result() is None
    assert decoded(tmp_path / "1.mkv") != decoded(tmp_path / "2.mkv")


def test_jobs_in_threads_at_once_are_each_their_own(tmp_path, clips):
    import concurrent.futures
    looks = ["up", "down", "right"]
    with concurrent.futures.ThreadPoolExecutor(len(looks)) as pool:
        jobs = [pool.submit(rollfx.render, [clips / "a.mp4", clips / "b.mp4"], tmp_path / f"{d}.mkv", direction=d)
                for d in looks]
        for j in jobs:
            assert j.result() is None
    for d in looks:
        run = cli(["-o", tmp_path / f"cli-{d}.mkv", "--direction", d, clips / "a.mp4", clips / "b.mp4"])
        assert run.returncode == 0, run.stderr
        assert decoded(tmp_path / f"{d}.mkv") == decoded(tmp_path / f"cli-{d}.mkv"), d
