"""Roll transition for Blender's sequencer, painted by rollfx for Python.

Select two strips that overlap in time and run Strip > Roll transition: the
first strip's picture rolls up onto a shaded cylinder over the overlap and
uncovers the second's. The roll's frames are rendered through rollfx into
PNG files and shown by an image strip on a channel above both; changing the
direction, reverse or colour (in the operator's panel, or by running it
again on the same two strips) renders them again.

The frames of the two strips are read through Blender's own renderer, one
strip at a time, so that any strip Blender can show can be rolled. For the
roll strip to show the module's bytes exactly, the scene's colours must
pass through unchanged: the operator sets the view transform to "Standard"
(with no look, exposure 0, gamma 1, no curves) and the display to sRGB, and
says so. Blender's default, "Filmic", shifts every colour of a sequence.
"""

import os
import tempfile

import bpy
import numpy as np

bl_info = {
    "name": "rollfx Roll transition",
    "author": "the rollfx authors",
    "version": (3, 0, 0),
    "blender": (3, 4, 0),
    "location": "Sequencer > Strip > Roll Transition",
    "description": "A roll transition between two overlapping strips, painted by rollfx",
    "category": "Sequencer",
}

FIRST_KEY = "rollfx_first"    # custom properties of a roll strip: the strips it joins
SECOND_KEY = "rollfx_second"
DIRECTIONS = ("left", "right", "down", "up")


DIRECTION_ITEMS = [(d.upper(), d.capitalize(), f"The roll travels {d}") for d in DIRECTIONS]


def exact_colours(scene):
    """Sets the scene's colour management to what passes the sequencer's
    bytes through unchanged; returns what it changed, for the report."""
    changed = []
    view, display = scene.view_settings, scene.display_settings
    wanted = [(display, "display_device", "sRGB"), (view, "view_transform", "Standard"), (view, "look", "None"),
              (view, "exposure", 0.0), (view, "gamma", 1.0), (view, "use_curve_mapping", False),
              (scene.sequencer_colorspace_settings, "name", "sRGB")]
    for owner, name, value in wanted:
        if getattr(owner, name) != value:
            changed.append(f"{name} {getattr(owner, name)!r} -> {value!r}")
            setattr(owner, name, value)
    return changed


class SavedSettings:
    """Settings changed for the strips' renders, put back afterwards."""

    def __init__(self):
        self._saved = []

    def set(self, owner, name, value):
        self._saved.append((owner, name, getattr(owner, name)))
        setattr(owner, name, value)

    def restore(self):
        for owner, name, value in reversed(self._saved):
            setattr(owner, name, value)
        self._saved.clear()


def rendered_frames(scene, strip, start, end, folder, stem):
    """The frames start .. end - 1 of the sequence with only `strip` shown,
    as top-row-first RGB arrays, through Blender's renderer."""
    saved = SavedSettings()
    kept = (scene.frame_start, scene.frame_end, scene.frame_current)
    try:
        for other in scene.sequence_editor.sequences_all:
            saved.set(other, "mute", other != strip)
        render = scene.render
        saved.set(render, "filepath", os.path.join(folder, stem + "_"))
        scene.frame_end = max(scene.frame_end, end - 1)
        scene.frame_start = start
        scene.frame_end = end - 1
        bpy.ops.render.render(animation=True, scene=scene.name)
        pictures = []
        for f in range(start, end):
            pictures.append(read_png(render.frame_path(frame=f)))
            os.remove(render.frame_path(frame=f))
        return pictures
    finally:
        saved.restore()
        scene.frame_end = max(scene.frame_end, kept[1])
        scene.frame_start, scene.frame_end = kept[0], kept[1]
        scene.frame_set(kept[2])


def read_png(path):
    image = bpy.data.images.load(path, check_existing=False)
    try:
        w, h = image.size
        pixels = np.empty(w * h * 4, np.float32)
        image.pixels.foreach_get(pixels)
        # Bytes of an 8-bit file read as byte / 255: rounding gives them back.
        return np.rint(pixels * 255).astype(np.uint8).reshape(h, w, 4)[::-1, :, :3]
    finally:
        bpy.data.images.remove(image)


def write_pngs(frames, folder, stem):
    h, w = frames[0].shape[:2]
    image = bpy.data.images.new(stem, w, h, alpha=False)
    names = []
    try:
        image.file_format = "PNG"
        rgba = np.full((h, w, 4), 255, np.uint8)
        for i, frame in enumerate(frames):
            rgba[..., :3] = frame[::-1]
            image.pixels.foreach_set((rgba.reshape(-1) / np.float32(255)).astype(np.float32))
            names.append(f"{stem}_{i:05d}.png")
            image.filepath_raw = os.path.join(folder, names[-1])
            image.save()
    finally:
        bpy.data.images.remove(image)
    return names


def free_channel(sequences, low, start, end, ignore):
    """The lowest channel above `low` with no strip between start and end."""
    channel = low + 1
    while any(s.channel == channel and s not in ignore and s.frame_final_start < end and s.frame_final_end > start
              for s in sequences):
        channel += 1
    return channel


class SEQUENCER_OT_rollfx_roll_transition(bpy.types.Operator):
    """Roll the first of two overlapping strips away over the second"""

    bl_idname = "sequencer.rollfx_roll_transition"
    bl_label = "Roll transition"
    bl_options = {"REGISTER", "UNDO"}

    direction: bpy.props.EnumProperty(name="Direction", items=DIRECTION_ITEMS,
                                      description="The way the roll travels across the picture")
    reverse: bpy.props.BoolProperty(name="Reverse", description="The second strip unrolls over the first instead")
    colour: bpy.props.FloatVectorProperty(name="Colour", subtype="COLOR_GAMMA", size=3, min=0.0, max=1.0,
                                          default=(1.0, 1.0, 1.0), description="The cylinder's colour")
    directory: bpy.props.StringProperty(
        name="Folder", subtype="DIR_PATH",
        description="Where the roll's frames are written (default: //rollfx beside the saved file, "
                    "else a temporary folder)")

    @classmethod
    def poll(cls, context):
        return context.scene.sequence_editor is not None and len(context.selected_sequences or []) == 2

    def execute(self, context):
        try:
            import rollfx
        except ImportError:
            self.report({"ERROR"}, "rollfx for Python is not installed (Debian's python3 needs the "
                                   "rollfx package's python component)")
            return {"CANCELLED"}
        scene = context.scene
        first, second = sorted(context.selected_sequences, key=lambda s: (s.frame_final_start, s.channel))
        start = max(first.frame_final_start, second.frame_final_start)
        end = min(first.frame_final_end, second.frame_final_end)
        if end - start < 2:
            self.report({"ERROR"}, f"{first.name} and {second.name} overlap by {max(0, end - start)} frames; "
                                   "a roll needs at least 2")
            return {"CANCELLED"}

        changed = exact_colours(scene)
        sequences = scene.sequence_editor.sequences
        stale = [s for s in scene.sequence_editor.sequences_all
                 if s.get(FIRST_KEY) == first.name and s.get(SECOND_KEY) == second.name]
        for s in stale:
            sequences.remove(s)

        stem = bpy.path.clean_name(f"roll_{first.name}_{second.name}")
        folder = bpy.path.abspath(self.directory) if self.directory else (
            bpy.path.abspath("//rollfx") if bpy.data.filepath else os.path.join(tempfile.gettempdir(), "rollfx"))
        folder = os.path.join(folder, stem)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.startswith(stem + "_") and name.endswith(".png"):
                os.remove(os.path.join(folder, name))

        saved = SavedSettings()
        try:
            render = scene.render
            for owner, name, value in [(render, "resolution_percentage", 100), (render, "use_sequencer", True),
                                       (render, "use_compositing", False), (render, "use_file_extension", True),
                                       (render.image_settings, "file_format", "PNG"),
                                       (render.image_settings, "color_mode", "RGB"),
                                       (render.image_settings, "color_depth", "8"),
                                       (render.image_settings, "color_management", "FOLLOW_SCENE")]:
                saved.set(owner, name, value)
            a = rendered_frames(scene, first, start, end, folder, "first")
            b = rendered_frames(scene, second, start, end, folder, "second")
        finally:
            saved.restore()

        colour = tuple(int(round(c * 255)) for c in self.colour)
        n = end - start
        rolled = [rollfx.roll(a[i], b[i], i / (n - 1), direction=self.direction.lower(), reverse=self.reverse,
                              colour=colour) for i in range(n)]
        names = write_pngs(rolled, folder, stem)

        channel = free_channel(scene.sequence_editor.sequences_all, max(first.channel, second.channel), start, end,
                               ignore=())
        strip = sequences.new_image(name=stem, filepath=os.path.join(folder, names[0]), channel=channel,
                                    frame_start=start)
        for name in names[1:]:
            strip.elements.append(name)
        strip.blend_type = "REPLACE"
        strip[FIRST_KEY], strip[SECOND_KEY] = first.name, second.name
        # The two strips stay selected: run again, with other settings, it
        # renders this roll again.
        strip.select = False
        first.select = second.select = True
        note = "; colour management set for exact bytes: " + ", ".join(changed) if changed else ""
        self.report({"INFO"}, f"Roll transition: {n} frames in {strip.name} on channel {channel}{note}")
        return {"FINISHED"}


def menu_entry(self, _context):
    self.layout.separator()
    self.layout.operator(SEQUENCER_OT_rollfx_roll_transition.bl_idname, text="Roll Transition")


def register():
    bpy.utils.register_class(SEQUENCER_OT_rollfx_roll_transition)
    bpy.types.SEQUENCER_MT_strip.append(menu_entry)


def unregister():
    bpy.types.SEQUENCER_MT_strip.remove(menu_entry)
    bpy.utils.unregister_class(SEQUENCER_OT_rollfx_roll_transition)
