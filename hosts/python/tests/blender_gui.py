"""Run inside Blender with its window (on Xvfb) by test_blender.py:
    blender --factory-startup --python-exit-code 1 --python blender_gui.py -- SETTINGS.json
The operator as a user runs it: invoked, it makes the roll a frame a timer
tick while the interface goes on (the session's own timer keeps ticking and
sees the frames appear one by one); run again with another look; then undo
and redo, checking each time that the roll strip's files are the frames of
the run it belongs to. What it saw goes to the settings' "report" file."""
import hashlib
import json
import os
import sys
import traceback

import bpy

settings = json.load(open(sys.argv[sys.argv.index("--") + 1]))
sys.path.insert(0, settings["module_dir"])
bpy.ops.preferences.addon_install(filepath=settings["addon"])
bpy.ops.preferences.addon_enable(module="rollfx_roll_transition")
os.makedirs(settings["project"])
report = {}


def window_context():
    window = bpy.context.window_manager.windows[0]
    area = max(window.screen.areas, key=lambda a: a.width * a.height)
    area.type = "SEQUENCE_EDITOR"
    return dict(window=window, area=area, region=next(r for r in area.regions if r.type == "WINDOW"))


def roll_strip():
    strips = [s for s in bpy.context.scene.sequence_editor.sequences_all if s.get("rollfx_roll")]
    return strips[0] if len(strips) == 1 else None


def files_of(strip):
    folder = bpy.path.abspath(strip.directory)
    paths = [os.path.join(folder, e.filename) for e in strip.elements]
    return [hashlib.sha1(open(p, "rb").read()).hexdigest() if os.path.isfile(p) else None for p in paths]


def state():
    strip = roll_strip()
    return None if strip is None else dict(folder=strip.directory, files=files_of(strip),
                                           stale=bool(strip.get("rollfx_stale")))


def run_folders():
    root = os.path.join(settings["project"], "rollfx")
    return {d for d, _, _ in os.walk(root) if len(os.path.relpath(d, root).split(os.sep)) == 4}


def run_folder_count():
    root = os.path.join(settings["project"], "rollfx")
    return sum(len(files) for _, _, files in os.walk(root))


def steps():
    scene = bpy.context.scene
    scene.render.resolution_x, scene.render.resolution_y = settings["width"], settings["height"]
    scene.render.fps = settings["fps"]
    bpy.ops.wm.save_as_mainfile(filepath=os.path.join(settings["project"], "edit.blend"))
    scene = bpy.context.scene
    editor = scene.sequence_editor_create()
    a = editor.sequences.new_movie("A", settings["a"], channel=1, frame_start=1)
    editor.sequences.new_movie("B", settings["b"], channel=2,
                               frame_start=1 + a.frame_final_duration - settings["overlap"])
    for s in editor.sequences_all:
        s.select = True
    with bpy.context.temp_override(**window_context()):
        bpy.ops.ed.undo_push(message="clips")
    for key, look in (("first", dict(direction="UP")), ("second", dict(direction="RIGHT", reverse=True))):
        with bpy.context.temp_override(**window_context()):
            report[key + "_invoked"] = sorted(bpy.ops.sequencer.rollfx_roll_transition("INVOKE_DEFAULT", **look))
        seen = []
        while True:  # the interface's own timers go on while the roll is made
            yield
            seen.append(run_folder_count())
            strip = roll_strip()
            if strip is not None and strip.get("rollfx_look", {}).get("direction") == look["direction"]:
                break
        report[key + "_seen"] = seen
        report[key] = state()
    # Made a third time, and cancelled with Esc after its first frame: the
    # second run's strip stays, and the third run leaves no frames.
    before = run_folders()
    with bpy.context.temp_override(**window_context()):
        report["third_invoked"] = sorted(bpy.ops.sequencer.rollfx_roll_transition("INVOKE_DEFAULT", direction="DOWN"))
    while run_folders() == before:
        yield
    for _ in range(3):
        yield
    window_context()["window"].event_simulate(type="ESC", value="PRESS")
    yield
    yield
    report["cancelled"] = state()
    report["runs_after_cancel"] = sorted(run_folders())
    report["runs_before_cancel"] = sorted(before)
    for key, op in (("undone", "undo"), ("redone", "redo")):
        with bpy.context.temp_override(**window_context()):
            report[key + "_result"] = sorted(getattr(bpy.ops.ed, op)())
        yield
        report[key] = state()


job = steps()


def tick():
    try:
        next(job)
        return 0.02
    except StopIteration:
        pass
    except Exception:
        report["error"] = traceback.format_exc()
    json.dump(report, open(settings["report"], "w"))
    bpy.ops.wm.quit_blender()
    return None


bpy.app.timers.register(tick, first_interval=0.5)
