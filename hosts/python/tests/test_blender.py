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
    assert report["view_transform_before"] == "Filmic" and report["view_transform_after"] == "Filmic"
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


def run_blender(tmp_path, script, settings, gui=False):
    (tmp_path / "settings.json").write_text(json.dumps(settings))
    env = dict(os.environ, BLENDER_USER_CONFIG=str(tmp_path / "config"), BLENDER_USER_SCRIPTS=str(tmp_path / "scripts"))
    command = [BLENDER, "--factory-startup", "--python-exit-code", "1", "--python",
               str(SOURCE_DIR / "hosts/python/tests" / script), "--", str(tmp_path / "settings.json")]
    if gui:  # Blender's own window, on a screen of Xvfb's
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24"] + command
        command.insert(command.index("--python"), "--enable-event-simulate")
    else:
        command.insert(1, "-b")
    run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    return json.loads((tmp_path / "report.json").read_text())


def clip_settings(tmp_path, rng):
    a = [picture(rng, HEIGHT, WIDTH, 3) for _ in range(16)]
    b = [picture(rng, HEIGHT, WIDTH, 3) for _ in range(12)]
    write_av_clip_at(tmp_path / "a.mkv", a)
    write_av_clip_at(tmp_path / "b.mkv", b)
    return dict(module_dir=str(BUILD_DIR / "python"), addon=str(SOURCE_DIR / "hosts/blender/rollfx_roll_transition.py"),
                a=str(tmp_path / "a.mkv"), b=str(tmp_path / "b.mkv"), width=WIDTH, height=HEIGHT, fps=FPS,
                overlap=OVERLAP, project=str(tmp_path / "project"), report=str(tmp_path / "report.json"))


@pytest.mark.skipif(BLENDER is None, reason="needs blender")
def test_where_the_rolls_go_and_what_they_leave_alone(tmp_path, rng):
    report = run_blender(tmp_path, "blender_rolls.py", clip_settings(tmp_path, rng))
    project = tmp_path / "project"
    assert "Save the .blend first" in report["unsaved"] and report["unsaved_rolls"] == 0

    # The scene's colours as they were; a frame outside the roll unchanged.
    assert report["colours_after"] == report["colours_before"]
    assert report["colours_before"][1] == "Filmic"
    assert report["outside_after"] == report["outside_before"]

    # A folder per .blend, scene and roll, written relative to the .blend;
    # the roll strip tagged with the colour space it was read in.
    edit, other, v2 = report["edit"][0], report["other"][0], report["v2"][0]
    for strip, blend, scene in ((edit, "v1", "Edit"), (other, "v1", "Other"), (v2, "v2", "Edit")):
        assert strip["directory"].startswith(f"//rollfx/{blend}/{scene}/"), strip
        assert strip["colorspace"] == "sRGB" and strip["frames"] == OVERLAP and not strip["stale"]
    assert len({edit["folder"], other["folder"], v2["folder"]}) == 3
    assert edit["digest"] != v2["digest"]  # v2 rolled down and reversed, v1 up: v1's frames are still v1's
    assert report["reopened"] and all(s["digest"] for s in report["reopened"])

    # Renamed and rolled again: one strip for the pair, its name kept;
    # another pair's roll beside it.
    assert [s["name"] for s in report["renamed"]] == ["Roll A > B"]
    assert report["renamed"][0]["folder"] != v2["folder"]
    assert sorted(s["name"] for s in report["pair_two"]) == ["Roll A > B", "Roll B > C"]

    # Opened again: the runs of v2 that no strip uses went, v1's stayed, and
    # the user's own file beside them.
    runs = {os.path.relpath(s["folder"], project) for s in report["reopened"]}
    v1_runs = {os.path.relpath(s["folder"], project) for s in (edit, other)}
    assert set(report["runs_left"]) == runs | v1_runs
    assert report["kept_user_file"]

    # Moved with its project, the roll's frames are found.
    assert sorted((s["name"], s["digest"]) for s in report["moved"]) == \
        sorted((s["name"], s["digest"]) for s in report["reopened"])

    # Moved, then trimmed: stale and red, then made again over the new overlap.
    by_name = lambda strips: {s["name"]: s for s in strips}  # noqa: E731
    moved, remade = by_name(report["after_move"]), by_name(report["remade"])
    assert moved["Roll A > B"]["stale"] and moved["Roll A > B"]["tag"] == "COLOR_01"
    assert not moved["Roll B > C"]["stale"] and moved["Roll B > C"]["tag"] == "NONE"
    assert not remade["Roll A > B"]["stale"] and remade["Roll A > B"]["tag"] == "NONE"
    assert remade["Roll A > B"]["frames"] == OVERLAP + 1 and remade["Roll A > B"]["folder"] != moved["Roll A > B"]["folder"]
    trimmed, again = by_name(report["after_trim"]), by_name(report["remade_trim"])
    assert trimmed["Roll A > B"]["stale"] and trimmed["Roll B > C"]["stale"]  # B is in both
    assert not any(s["stale"] for s in again.values())
    assert again["Roll B > C"]["frames"] == trimmed["Roll B > C"]["frames"] - 1

    # Three steps a frame (each strip's read, the roll's painting), and the
    # scene as it was between steps.
    steps, total, same = report["steps"]
    assert total == OVERLAP + 1 and steps == 3 * total and same

    # A frame file lost: that roll is stale when the .blend is opened again.
    lost = by_name(report["after_loss"])
    assert lost["Roll B > C"]["stale"] and lost["Roll B > C"]["tag"] == "COLOR_01" and lost["Roll B > C"]["digest"] is None
    assert not lost["Roll A > B"]["stale"]


@pytest.mark.skipif(BLENDER is None or shutil.which("xvfb-run") is None, reason="needs blender and xvfb-run")
def test_the_operator_in_blenders_window_with_undo_and_redo(tmp_path, rng):
    report = run_blender(tmp_path, "blender_gui.py", clip_settings(tmp_path, rng), gui=True)
    assert "error" not in report, report.get("error")
    for key in ("first", "second"):
        assert report[key + "_invoked"] == ["RUNNING_MODAL"]
        # The session's timer ran while the frames were made: it saw them
        # written one by one, not all at once.
        seen = report[key + "_seen"]
        assert len(set(seen)) >= OVERLAP // 2, seen
        assert all(report[key]["files"]) and len(report[key]["files"]) == OVERLAP and not report[key]["stale"]
    first, second = report["first"], report["second"]
    assert first["folder"] != second["folder"] and first["files"] != second["files"]
    # Cancelled with Esc: the strip the second run made stays, and the
    # cancelled run's folder is gone.
    assert report["third_invoked"] == ["RUNNING_MODAL"]
    assert report["cancelled"] == second and report["runs_after_cancel"] == report["runs_before_cancel"]
    # Undo brings back the first run's strip with the first run's frames;
    # redo the second's with the second's.
    assert report["undone_result"] == ["FINISHED"] and report["undone"] == first
    assert report["redone_result"] == ["FINISHED"] and report["redone"] == second
