"""Run inside Blender by test_blender.py:
    blender -b --factory-startup --python-exit-code 1 --python blender_session.py -- SETTINGS.json
Installs and enables the add-on, puts the two clips on the sequencer, rolls
them, renders the sequence, rolls them again with other settings, renders
the overlap again, and writes what it saw to the settings' "report" file."""
import json
import os
import sys

import bpy

settings = json.load(open(sys.argv[sys.argv.index("--") + 1]))
sys.path.insert(0, settings["module_dir"])  # the built rollfx; Blender ignores PYTHONPATH

report = {}
result = bpy.ops.preferences.addon_install(filepath=settings["addon"])
report["installed"] = sorted(result)
result = bpy.ops.preferences.addon_enable(module="rollfx_roll_transition")
report["enabled"] = sorted(result)
report["registered"] = hasattr(bpy.types, "SEQUENCER_OT_rollfx_roll_transition")

scene = bpy.context.scene
scene.render.resolution_x, scene.render.resolution_y = settings["width"], settings["height"]
scene.render.resolution_percentage = 50  # the operator renders at full size whatever this says
scene.render.fps, scene.render.fps_base = settings["fps"], 1
report["view_transform_before"] = scene.view_settings.view_transform
editor = scene.sequence_editor_create()
a = editor.sequences.new_movie("A", settings["a"], channel=1, frame_start=1)
b = editor.sequences.new_movie("B", settings["b"], channel=2, frame_start=1 + a.frame_final_duration - settings["overlap"])
scene.frame_start, scene.frame_end = 1, b.frame_final_end - 1
for s in editor.sequences_all:
    s.select = False
a.select = b.select = True


def roll(**look):
    result = bpy.ops.sequencer.rollfx_roll_transition(directory=settings["frames_dir"], **look)
    strips = [s for s in editor.sequences_all if s.get("rollfx_roll")]
    return sorted(result), [dict(name=s.name, channel=s.channel, start=s.frame_final_start, end=s.frame_final_end,
                                 type=s.type) for s in strips]


def render(folder, start, end):
    """The sequence's frames, with the output's colours passed through (the
    scene keeps its own view transform)."""
    scene.render.resolution_percentage = 100
    image = scene.render.image_settings
    image.file_format = "PNG"
    image.color_mode = "RGB"
    image.color_management = "OVERRIDE"
    image.view_settings.view_transform = "Standard"
    image.view_settings.look = "None"
    scene.render.filepath = os.path.join(folder, "")
    scene.frame_start, scene.frame_end = start, end
    bpy.ops.render.render(animation=True)


report["first"] = roll(direction=settings["look"][0]["direction"], reverse=settings["look"][0]["reverse"],
                       colour=settings["look"][0]["colour"])
report["view_transform_after"] = scene.view_settings.view_transform
report["a"] = [a.frame_final_start, a.frame_final_end]
report["b"] = [b.frame_final_start, b.frame_final_end]
render(os.path.join(settings["out"], "first"), 1, b.frame_final_end - 1)
report["second"] = roll(direction=settings["look"][1]["direction"], reverse=settings["look"][1]["reverse"],
                        colour=settings["look"][1]["colour"])
render(os.path.join(settings["out"], "second"), b.frame_final_start, a.frame_final_end - 1)
json.dump(report, open(settings["report"], "w"))
