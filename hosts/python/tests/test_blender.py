"""The Blender add-on in Blender without a screen: it installs and
registers, the operator makes the roll strip above the two strips, the
sequence renders as A, the roll (the reference renderer's frames of the
two clips' pictures), B; run again with other settings it renders the roll
again."""
import json
import os
import shutil
import subprocess

import cv2
import numpy as np
import pytest

import roll_reference
from conftest import BUILD_DIR, SOURCE_DIR, picture
from test_examples import write_av_clip

BLENDER = shutil.which("blender")
KINDS = {"left": 1, "right": 2, "down": 3, "up": 4}
FPS, WIDTH, HEIGHT, OVERLAP = 24, 64, 48, 6
LOOKS = [dict(direction="UP", reverse=False, colour=[1.0, 136 / 255, 0.0], rgb=(255, 136, 0)),
         dict(direction="RIGHT", reverse=True, colour=[0.0, 0.0, 1.0], rgb=(0, 0, 255))]


def read_png(path):
    return cv2.cvtColor(cv2.imread(str(path), cv2.IMREAD_COLOR), cv2.COLOR_BGR2RGB)


def rolled(a, b, look):
    n = len(a)
    return [roll_reference.frame(a[i], b[i], np.float32(i / (n - 1)), look["reverse"], KINDS[look["direction"].lower()],
                                 look["rgb"], (0, 0, WIDTH, HEIGHT)) for i in range(n)]


@pytest.mark.skipif(BLENDER is None, reason="needs blender")
def test_roll_transition_in_blenders_sequencer(tmp_path, rng):
    import av  # noqa: F401  (the clips are made here, outside Blender)
    a = [picture(rng, HEIGHT, WIDTH, 3) for _ in range(16)]
    b = [picture(rng, HEIGHT, WIDTH, 3) for _ in range(12)]
    write_av_clip_at(tmp_path / "a.mkv", a)
    write_av_clip_at(tmp_path / "b.mkv", b)
    settings = dict(module_dir=str(BUILD_DIR / "python"), addon=str(SOURCE_DIR / "hosts/blender/rollfx_roll_transition.py"),
                    a=str(tmp_path / "a.mkv"), b=str(tmp_path / "b.mkv"), width=WIDTH, height=HEIGHT, fps=FPS,
                    overlap=OVERLAP, frames_dir=str(tmp_path / "roll"), out=str(tmp_path / "out"),
                    report=str(tmp_path / "report.json"),
                    look=[{k: v for k, v in look.items() if k != "rgb"} for look in LOOKS])
    (tmp_path / "settings.json").write_text(json.dumps(settings))
    env = dict(os.environ, BLENDER_USER_CONFIG=str(tmp_path / "config"), BLENDER_USER_SCRIPTS=str(tmp_path / "scripts"))
    run = subprocess.run([BLENDER, "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                          str(SOURCE_DIR / "hosts/python/tests/blender_session.py"), "--", str(tmp_path / "settings.json")],
                         env=env, capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    report = json.loads((tmp_path / "report.json").read_text())

    assert report["installed"] == ["FINISHED"] and report["enabled"] == ["FINISHED"] and report["registered"]
    assert report["view_transform_before"] == "Filmic" and report["view_transform_after"] == "Standard"
    start, end = report["b"][0], report["a"][1]
    assert end - start == OVERLAP
    for key in ("first", "second"):
        result, strips = report[key]
        assert result == ["FINISHED"]
        assert len(strips) == 1, strips  # run again, the roll strip is replaced
        assert strips[0]["channel"] == 3 and strips[0]["type"] == "IMAGE"
        assert (strips[0]["start"], strips[0]["end"]) == (start, end)

    # A, the roll, B; the frames outside the roll are the clips' pictures.
    want = a[:start - 1] + rolled(a[start - 1:], b[:OVERLAP], LOOKS[0]) + b[OVERLAP:]
    frames = sorted((tmp_path / "out" / "first").glob("*.png"))
    assert len(frames) == len(want) == 16 + 12 - OVERLAP
    for i, (path, w) in enumerate(zip(frames, want)):
        np.testing.assert_array_equal(read_png(path), w, err_msg=f"frame {i + 1}")
    again = sorted((tmp_path / "out" / "second").glob("*.png"))
    want = rolled(a[start - 1:], b[:OVERLAP], LOOKS[1])
    assert len(again) == OVERLAP
    for i, (path, w) in enumerate(zip(again, want)):
        np.testing.assert_array_equal(read_png(path), w, err_msg=f"frame {start + i} after the second run")


def write_av_clip_at(path, pictures):
    import test_examples
    rate = test_examples.RATE
    test_examples.RATE = FPS
    try:
        write_av_clip(path, pictures, 0.05)
    finally:
        test_examples.RATE = rate
