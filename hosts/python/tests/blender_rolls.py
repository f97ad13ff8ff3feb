"""Run inside Blender by test_blender.py:
    blender -b --factory-startup --python-exit-code 1 --python blender_rolls.py -- SETTINGS.json
Where the add-on's frames go and what it leaves alone, in a project saved
in settings["project"]: two scenes and two .blend files rolling strips of
the same names; a strip renamed and rolled again; a project moved; strips
moved and trimmed; the roll made a frame at a time. What it saw goes to the
settings' "report" file."""
import hashlib
import json
import os
import shutil
import sys

import bpy

settings = json.load(open(sys.argv[sys.argv.index("--") + 1]))
sys.path.insert(0, settings["module_dir"])  # the built rollfx; Blender ignores PYTHONPATH
bpy.ops.preferences.addon_install(filepath=settings["addon"])
bpy.ops.preferences.addon_enable(module="rollfx_roll_transition")
import rollfx_roll_transition as addon  # noqa: E402

report = {}
project = settings["project"]
os.makedirs(project)


def colour_settings(scene):
    view, display = scene.view_settings, scene.display_settings
    return [display.display_device, view.view_transform, view.look, view.exposure, view.gamma,
            view.use_curve_mapping, scene.sequencer_colorspace_settings.name]


def setup(scene):
    scene.render.resolution_x, scene.render.resolution_y = settings["width"], settings["height"]
    scene.render.fps, scene.render.fps_base = settings["fps"], 1
    editor = scene.sequence_editor_create()
    a = editor.sequences.new_movie("A", settings["a"], channel=1, frame_start=1)
    b = editor.sequences.new_movie("B", settings["b"], channel=2,
                                   frame_start=1 + a.frame_final_duration - settings["overlap"])
    scene.frame_start, scene.frame_end = 1, b.frame_final_end - 1
    return a, b


def select(scene, *strips):
    for s in scene.sequence_editor.sequences_all:
        s.select = s in strips


def roll(scene, first, second, **look):
    select(scene, first, second)
    with bpy.context.temp_override(scene=scene):
        return sorted(bpy.ops.sequencer.rollfx_roll_transition(**look))


def rolls(scene):
    return [s for s in scene.sequence_editor.sequences_all if s.get("rollfx_roll")]


def frame_files(strip):
    folder = bpy.path.abspath(strip.directory)
    return [os.path.join(folder, e.filename) for e in strip.elements]


def digest(strip):
    return [hashlib.sha1(open(f, "rb").read()).hexdigest() for f in frame_files(strip)]


def describe(strip):
    return dict(name=strip.name, directory=strip.directory, folder=os.path.normpath(bpy.path.abspath(strip.directory)),
                frames=len(strip.elements), start=strip.frame_final_start, end=strip.frame_final_end,
                channel=strip.channel, colorspace=strip.colorspace_settings.name, tag=strip.color_tag,
                stale=bool(strip.get("rollfx_stale")), digest=digest(strip) if all(map(os.path.isfile, frame_files(strip))) else None)


def render_frame(scene, frame, path, exact):
    """One frame of the sequence: with the scene's own colour settings, or
    with the output's overridden to pass the bytes through."""
    image = scene.render.image_settings
    image.file_format, image.color_mode = "PNG", "RGB"
    image.color_management = "OVERRIDE" if exact else "FOLLOW_SCENE"
    if exact:
        image.view_settings.view_transform, image.view_settings.look = "Standard", "None"
    scene.render.filepath = path
    scene.frame_set(frame)
    bpy.ops.render.render(write_still=True, scene=scene.name)
    image = bpy.data.images.load(path + ".png")
    try:
        return hashlib.sha1(bytes(round(v * 255) for v in image.pixels)).hexdigest()  # the pixels, not the file's dates
    finally:
        bpy.data.images.remove(image)


# One .blend, two scenes rolling strips of the same names.
first_scene = bpy.context.scene
first_scene.name = "Edit"
a, b = setup(first_scene)
try:  # never saved, no Folder given: nowhere for the frames to follow the file
    report["unsaved"] = roll(first_scene, a, b, direction="UP")
except RuntimeError as e:
    report["unsaved"] = str(e)
report["unsaved_rolls"] = len(rolls(first_scene))
bpy.ops.wm.save_as_mainfile(filepath=os.path.join(project, "v1.blend"))
outside = b.frame_final_end - 2  # a frame of B alone, after the roll
report["colours_before"] = colour_settings(first_scene)
report["outside_before"] = render_frame(first_scene, outside, os.path.join(project, "outside-before"), exact=False)
report["roll_edit"] = roll(first_scene, a, b, direction="UP")
report["colours_after"] = colour_settings(first_scene)
report["outside_after"] = render_frame(first_scene, outside, os.path.join(project, "outside-after"), exact=False)
other_scene = bpy.data.scenes.new("Other")
oa, ob = setup(other_scene)
report["roll_other"] = roll(other_scene, oa, ob, direction="RIGHT")
report["edit"] = [describe(s) for s in rolls(first_scene)]
report["other"] = [describe(s) for s in rolls(other_scene)]
bpy.ops.wm.save_mainfile()

# The same project saved as v2, rolled again there with another look: v1's
# frames are v1's.
bpy.ops.wm.save_as_mainfile(filepath=os.path.join(project, "v2.blend"))
scene = bpy.data.scenes["Edit"]
a, b = scene.sequence_editor.sequences_all["A"], scene.sequence_editor.sequences_all["B"]
report["roll_v2"] = roll(scene, a, b, direction="DOWN", reverse=True)
report["v2"] = [describe(s) for s in rolls(scene)]
bpy.ops.wm.save_mainfile()

# A renamed strip, rolled again: its roll is replaced, the other pair's kept.
a.name = "Renamed"
extra = scene.sequence_editor.sequences.new_movie("C", settings["a"], channel=4, frame_start=b.frame_final_start)
c_start = extra.frame_final_start
report["roll_renamed"] = roll(scene, a, b, direction="LEFT")
report["renamed"] = [describe(s) for s in rolls(scene)]
report["roll_pair_two"] = roll(scene, b, extra, direction="UP")
report["pair_two"] = [describe(s) for s in rolls(scene)]
bpy.ops.wm.save_mainfile()
keep_me = os.path.join(project, "rollfx", "v2", "Edit", "not-ours.txt")
open(keep_me, "w").write("a user's file")

# Opened again: the runs no strip uses are gone, the others stay.
bpy.ops.wm.open_mainfile(filepath=os.path.join(project, "v2.blend"))
scene = bpy.data.scenes["Edit"]
report["reopened"] = [describe(s) for s in rolls(scene)]
report["runs_left"] = sorted(os.path.relpath(os.path.join(d, n), project) for d, dirs, _ in os.walk(os.path.join(project, "rollfx"))
                             for n in dirs if len(os.path.relpath(os.path.join(d, n), project).split(os.sep)) == 5)
report["kept_user_file"] = os.path.isfile(keep_me)

# The project moved elsewhere: the roll's frames are found beside it.
moved = project + "-moved"
shutil.move(project, moved)
bpy.ops.wm.open_mainfile(filepath=os.path.join(moved, "v2.blend"))
scene = bpy.data.scenes["Edit"]
report["moved"] = [describe(s) for s in rolls(scene)]
shutil.move(moved, project)
bpy.ops.wm.open_mainfile(filepath=os.path.join(project, "v2.blend"))
scene = bpy.data.scenes["Edit"]

# A strip moved, then one trimmed: the roll turns stale, then is made again.
a = next(s for s in scene.sequence_editor.sequences_all if s.name == "Renamed")
b = scene.sequence_editor.sequences_all["B"]
a.frame_start += 1
bpy.context.view_layer.update()
report["after_move"] = [describe(s) for s in rolls(scene)]
bpy.ops.sequencer.rollfx_remake_stale()
report["remade"] = [describe(s) for s in rolls(scene)]
b.frame_final_end -= 1
bpy.context.view_layer.update()
report["after_trim"] = [describe(s) for s in rolls(scene)]
bpy.ops.sequencer.rollfx_remake_stale()
report["remade_trim"] = [describe(s) for s in rolls(scene)]

# A frame at a time, the scene as the user left it between frames.
before = [(s.name, s.mute) for s in scene.sequence_editor.sequences_all], scene.render.filepath, \
    scene.render.image_settings.color_management, scene.frame_current
job = addon.RollJob(scene, a, b, "UP", False, (1.0, 1.0, 1.0))
steps, same = 0, True
while job.step():
    steps += 1
    now = [(s.name, s.mute) for s in scene.sequence_editor.sequences_all], scene.render.filepath, \
        scene.render.image_settings.color_management, scene.frame_current
    same = same and now == before
report["steps"] = [steps, job.total, same]  # three steps a frame: A read, B read, the roll painted

# A frame file gone while the .blend was closed: opened again, that roll is
# stale, the other is not.
bpy.ops.wm.save_mainfile()
gone = frame_files(next(s for s in rolls(scene) if s.name == "Roll B > C"))[3]
os.remove(gone)
bpy.ops.wm.open_mainfile(filepath=os.path.join(project, "v2.blend"))
report["after_loss"] = [describe(s) for s in rolls(bpy.data.scenes["Edit"])]
json.dump(report, open(settings["report"], "w"))
