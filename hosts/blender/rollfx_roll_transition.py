"""Roll transition for Blender's sequencer, painted by rollfx for Python.

Select two strips that overlap in time and run Strip > Roll Transition: the
first strip's picture rolls up onto a shaded cylinder over the overlap and
uncovers the second's. The roll's frames are painted by rollfx into PNG
files and shown by an image strip on a channel above both. Run again on the
same two strips (or change the direction, reverse or colour in the
operator's panel) and it replaces its own strip and frames.

The frames of the two strips are read through Blender's own renderer, one
strip and one frame at a time, so that any strip Blender can show can be
rolled, and the interface stays live in between (progress in the status
bar; Esc cancels). The frames are read with the output's colour management
overridden to pass the sequencer's pictures through unchanged (Standard, no
look, sRGB), and the roll strip is tagged sRGB: it goes through the scene's
view transform (Filmic or any other) as the strips do. The scene's own
colour settings are never changed.

Where the frames go: FOLDER/BLEND/SCENE/ROLL/RUN/roll_00001.png, FOLDER being
//rollfx beside the saved .blend (the operator's Folder if it is given; a
.blend not yet saved has to be saved first),
BLEND the file's name, SCENE the scene's, ROLL a name made for the roll when
it is first made, RUN one for each time it is made. The strip refers to them
relative to the .blend. Frames of earlier runs stay while undo may bring
their strip back, and are removed when the .blend is next opened, if no
strip of it uses them.

Moving or trimming either strip marks the roll stale: its strip turns red
(colour tag) until the roll is made again (Strip > Remake Stale Rolls, or
the operator on the two strips). So does a roll whose frames are missing.
"""

import os
import shutil
import uuid

import bpy
import numpy as np
from bpy.app.handlers import persistent

bl_info = {
    "name": "rollfx Roll transition",
    "author": "the rollfx authors",
    "version": (3, 0, 0),
    "blender": (3, 4, 0),
    "location": "Sequencer > Strip > Roll Transition",
    "description": "A roll transition between two overlapping strips, painted by rollfx",
    "category": "Sequencer",
}

# Custom properties. On any strip the add-on has rolled: its own id, which a
# rename or a move keeps. On a roll strip: the ids of the strips it joins, its
# roll's id, and where the two strips were when it was made.
ID_KEY = "rollfx_id"
FIRST_KEY = "rollfx_first_id"
SECOND_KEY = "rollfx_second_id"
ROLL_KEY = "rollfx_roll"
PLACE_KEY = "rollfx_made_at"
STALE_KEY = "rollfx_stale"
STALE_TAG = "COLOR_01"  # red
TAG_KEY = "rollfx_tag"
MISSING_KEY = "rollfx_missing"
DIRECTIONS = ("left", "right", "down", "up")
DIRECTION_ITEMS = [(d.upper(), d.capitalize(), f"The roll travels {d}") for d in DIRECTIONS]


def new_id():
    return uuid.uuid4().hex[:12]


def strip_id(strip):
    """The strip's own id, given it the first time it is rolled."""
    if not strip.get(ID_KEY):
        strip[ID_KEY] = new_id()
    return strip[ID_KEY]


def place(strip):
    """What moving or trimming a strip changes."""
    return [int(strip.frame_start), int(strip.frame_final_start), int(strip.frame_final_end)]


def roll_strips(scene):
    editor = scene.sequence_editor
    return [] if editor is None else [s for s in editor.sequences_all if s.get(ROLL_KEY)]


def strip_with_id(scene, wanted):
    for s in scene.sequence_editor.sequences_all:
        if s.get(ID_KEY) == wanted and not s.get(ROLL_KEY):
            return s
    return None


def base_folder(directory):
    """FOLDER/BLEND: where this .blend's rolls go."""
    if directory:
        root = bpy.path.abspath(directory)
    elif bpy.data.filepath:
        root = bpy.path.abspath("//rollfx")
    else:
        # A folder picked now would not follow the file when it is saved.
        raise ValueError("Save the .blend first: the roll's frames are kept beside it, in //rollfx "
                         "(or give the operator a Folder)")
    blend = bpy.path.clean_name(bpy.path.display_name_from_filepath(bpy.data.filepath) or "unsaved")
    return os.path.join(root, blend)


def stored_path(folder):
    """`folder` as the strip keeps it: relative to the saved .blend."""
    return bpy.path.relpath(folder) if bpy.data.filepath else folder


class SavedSettings:
    """Settings changed for a read of the strips, put back afterwards."""

    def __init__(self):
        self._saved = []

    def set(self, owner, name, value):
        self._saved.append((owner, name, getattr(owner, name)))
        setattr(owner, name, value)

    def restore(self):
        for owner, name, value in reversed(self._saved):
            setattr(owner, name, value)
        self._saved.clear()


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


def rendered_frame(scene, strip, frame, folder):
    """Frame `frame` of the sequence with only `strip` shown, as a
    top-row-first RGB array, through Blender's renderer with the output's
    colours passed through unchanged. Everything it sets is put back."""
    saved = SavedSettings()
    kept = scene.frame_current
    try:
        for other in scene.sequence_editor.sequences_all:
            saved.set(other, "mute", other != strip)
        render = scene.render
        image = render.image_settings
        for owner, name, value in [(render, "resolution_percentage", 100), (render, "use_sequencer", True),
                                   (render, "use_compositing", False), (render, "use_file_extension", True),
                                   (image, "file_format", "PNG"), (image, "color_mode", "RGB"),
                                   (image, "color_depth", "8"), (image, "color_management", "OVERRIDE"),
                                   (image.display_settings, "display_device", "sRGB"),
                                   (image.view_settings, "view_transform", "Standard"),
                                   (image.view_settings, "look", "None"), (image.view_settings, "exposure", 0.0),
                                   (image.view_settings, "gamma", 1.0),
                                   (image.view_settings, "use_curve_mapping", False),
                                   (render, "filepath", os.path.join(folder, "read"))]:
            saved.set(owner, name, value)
        scene.frame_set(frame)
        bpy.ops.render.render(write_still=True, scene=scene.name)
        path = os.path.join(folder, "read.png")  # a still: the name and the extension
        picture = read_png(path)
        os.remove(path)
        return picture
    finally:
        saved.restore()
        scene.frame_set(kept)


def write_png(frame, path):
    h, w = frame.shape[:2]
    image = bpy.data.images.new("rollfx frame", w, h, alpha=False)
    try:
        image.file_format = "PNG"
        image.colorspace_settings.name = "sRGB"
        rgba = np.full((h, w, 4), 255, np.uint8)
        rgba[..., :3] = frame[::-1]
        image.pixels.foreach_set((rgba.reshape(-1) / np.float32(255)).astype(np.float32))
        image.filepath_raw = path
        image.save()
    finally:
        bpy.data.images.remove(image)


def free_channel(sequences, low, start, end, ignore):
    """The lowest channel above `low` with no strip between start and end."""
    channel = low + 1
    while any(s.channel == channel and s not in ignore and s.frame_final_start < end and s.frame_final_end > start
              for s in sequences):
        channel += 1
    return channel


class RollJob:
    """One making of a roll, a piece at a time: step() reads a strip's frame
    or paints the next frame of the roll, and returns False when the strip
    is in place. Between steps the scene is as the user left it."""

    def __init__(self, scene, first, second, direction, reverse, colour, directory=""):
        import rollfx  # noqa: F401  (checked before any work)
        self.scene = scene
        self.first, self.second = first, second
        self.start = max(first.frame_final_start, second.frame_final_start)
        self.end = min(first.frame_final_end, second.frame_final_end)
        if self.end - self.start < 2:
            raise ValueError(f"{first.name} and {second.name} overlap by {max(0, self.end - self.start)} frames; "
                             "a roll needs at least 2")
        self.look = dict(direction=direction.lower(), reverse=reverse,
                         colour=tuple(int(round(c * 255)) for c in colour))
        self.ids = strip_id(first), strip_id(second)
        self.old = [s for s in roll_strips(scene) if (s[FIRST_KEY], s[SECOND_KEY]) == self.ids]
        roll = self.old[0][ROLL_KEY] if self.old else new_id()
        self.roll = roll
        self.folder = os.path.join(base_folder(directory), bpy.path.clean_name(scene.name), roll, new_id())
        os.makedirs(self.folder)
        self.names = []
        self.pending = []  # the two strips' pictures of the frame under way
        self.done = 0

    @property
    def total(self):
        return self.end - self.start

    def step(self):
        """One piece of the work: a strip's frame read, or the roll's frame
        painted and written (a tenth of a second or so at 1080p each)."""
        import rollfx
        if self.done < self.total:
            f = self.start + self.done
            if len(self.pending) < 2:
                strip = self.first if not self.pending else self.second
                self.pending.append(rendered_frame(self.scene, strip, f, self.folder))
                return True
            a, b = self.pending
            self.pending = []
            frame = rollfx.roll(a, b, self.done / (self.total - 1), **self.look)
            self.names.append(f"roll_{self.done + 1:05d}.png")
            write_png(frame, os.path.join(self.folder, self.names[-1]))
            self.done += 1
            return True
        self.finish()
        return False

    def cancel(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def finish(self):
        scene, first, second = self.scene, self.first, self.second
        sequences = scene.sequence_editor.sequences
        # The earlier strip goes; its frames stay for undo until the .blend
        # is next opened.
        keep = {"name": self.old[0].name, "channel": self.old[0].channel} if self.old else None
        for s in self.old:
            sequences.remove(s)
        channel = free_channel(scene.sequence_editor.sequences_all, max(first.channel, second.channel), self.start,
                               self.end, ignore=())
        if keep and keep["channel"] > max(first.channel, second.channel):
            free = free_channel(scene.sequence_editor.sequences_all, keep["channel"] - 1, self.start, self.end, ())
            channel = keep["channel"] if free == keep["channel"] else channel
        name = keep["name"] if keep else f"Roll {first.name} > {second.name}"
        strip = sequences.new_image(name=name, filepath=os.path.join(self.folder, self.names[0]), channel=channel,
                                    frame_start=self.start)
        for n in self.names[1:]:
            strip.elements.append(n)
        strip.directory = stored_path(self.folder) + os.sep
        strip.colorspace_settings.name = "sRGB"
        strip.blend_type = "REPLACE"
        strip[FIRST_KEY], strip[SECOND_KEY] = self.ids
        strip[ROLL_KEY] = self.roll
        strip[PLACE_KEY] = place(first) + place(second)
        # The look it was made with, for its remaking.
        strip["rollfx_look"] = {"direction": self.look["direction"].upper(), "reverse": self.look["reverse"],
                                "colour": [c / 255 for c in self.look["colour"]]}
        strip[STALE_KEY] = False
        strip.color_tag = "NONE"
        # The two strips stay selected: run again, with other settings, it
        # makes this roll again.
        strip.select = False
        first.select = second.select = True
        self.strip = strip


def selected_pair(context):
    """The two selected strips of the scene (not roll strips), in order."""
    editor = context.scene.sequence_editor
    strips = [s for s in editor.sequences_all if s.select and not s.get(ROLL_KEY)] if editor else []
    if len(strips) != 2:
        return None
    return sorted(strips, key=lambda s: (s.frame_final_start, s.channel))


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
        description="Where the rolls' frames are written (default: //rollfx beside the saved file)")

    @classmethod
    def poll(cls, context):
        return context.scene.sequence_editor is not None and selected_pair(context) is not None

    def start(self, context):
        try:
            import rollfx  # noqa: F401
        except ImportError:
            self.report({"ERROR"}, "rollfx for Python is not installed (Debian's python3 needs the "
                                   "rollfx package's python component)")
            return None
        first, second = selected_pair(context)
        try:
            return RollJob(context.scene, first, second, self.direction, self.reverse, self.colour, self.directory)
        except (ValueError, OSError) as e:
            self.report({"ERROR"}, str(e))
            return None

    def done(self, job):
        self.report({"INFO"}, f"Roll transition: {job.total} frames in {job.strip.name} on channel "
                              f"{job.strip.channel}")

    def execute(self, context):
        job = self.start(context)
        if job is None:
            return {"CANCELLED"}
        while job.step():
            pass
        self.done(job)
        return {"FINISHED"}

    def invoke(self, context, _event):
        # A piece of the work a timer tick: the interface is redrawn and
        # takes input in between.
        self.job = self.start(context)
        if self.job is None:
            return {"CANCELLED"}
        wm = context.window_manager
        self.timer = wm.event_timer_add(0.01, window=context.window)
        wm.progress_begin(0, self.job.total)
        wm.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def modal(self, context, event):
        if event.type == "ESC":
            self.job.cancel()
            self.end(context, None)
            return {"CANCELLED"}
        if event.type != "TIMER":
            return {"PASS_THROUGH"}
        going = self.job.step()
        if going:
            text = f"Roll transition: frame {self.job.done} of {self.job.total} (Esc cancels)"
            self.end(context, text, done=self.job.done)
            return {"RUNNING_MODAL"}
        self.end(context, None, finished=True)
        self.done(self.job)
        return {"FINISHED"}

    def end(self, context, text, done=None, finished=False):
        wm = context.window_manager
        if text is not None:
            wm.progress_update(done)
            context.workspace.status_text_set(text)
            return
        wm.event_timer_remove(self.timer)
        wm.progress_end()
        context.workspace.status_text_set(None)


def mark_stale(scene, check_files=True):
    """Marks every roll whose strips moved, were trimmed or are gone, or
    whose frames are missing, and unmarks those that are right again (a
    strip moved back, an undo); returns the stale rolls. Without
    check_files the frames are taken to be there as they were."""
    stale = []
    for roll in roll_strips(scene):
        first, second = strip_with_id(scene, roll[FIRST_KEY]), strip_with_id(scene, roll[SECOND_KEY])
        moved = first is None or second is None or list(roll[PLACE_KEY]) != place(first) + place(second)
        if check_files:
            folder = bpy.path.abspath(roll.directory)
            missing = any(not os.path.isfile(os.path.join(folder, e.filename)) for e in roll.elements)
        else:
            missing = bool(roll.get(MISSING_KEY))
        if bool(roll.get(MISSING_KEY)) != missing:  # written only when it changes: a write is a change too
            roll[MISSING_KEY] = missing
        now = moved or missing
        if now:
            stale.append(roll)
        if bool(roll.get(STALE_KEY)) != now:
            if now:
                roll[TAG_KEY] = roll.color_tag  # the user's own tag, given back when it is right again
            roll[STALE_KEY] = now
            roll.color_tag = STALE_TAG if now else roll.get(TAG_KEY, "NONE")
    return stale


def remake(scene, roll):
    """Makes a stale roll again with its own look, from its strips."""
    first, second = strip_with_id(scene, roll[FIRST_KEY]), strip_with_id(scene, roll[SECOND_KEY])
    if first is None or second is None:
        return False
    look = roll.get("rollfx_look") or {}
    job = RollJob(scene, first, second, look.get("direction", "LEFT"), bool(look.get("reverse", False)),
                  tuple(look.get("colour", (1.0, 1.0, 1.0))))
    while job.step():
        pass
    return True


class SEQUENCER_OT_rollfx_remake_stale(bpy.types.Operator):
    """Make again every roll whose strips moved or were trimmed"""

    bl_idname = "sequencer.rollfx_remake_stale"
    bl_label = "Remake stale rolls"
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return context.scene.sequence_editor is not None

    def execute(self, context):
        stale = mark_stale(context.scene)
        made = sum(remake(context.scene, roll) for roll in stale)
        self.report({"INFO"}, f"Remade {made} of {len(stale)} stale rolls")
        return {"FINISHED"}


@persistent
def on_change(scene, *_args):
    # On every change of the scene: only where the strips are (the files
    # are looked at after an undo, a redo or a load).
    if roll_strips(scene):
        mark_stale(scene, check_files=False)


@persistent
def on_undo(*_args):
    for scene in bpy.data.scenes:
        if roll_strips(scene):
            mark_stale(scene)


@persistent
def on_load(*_args):
    """Frames of earlier runs that no strip of this .blend uses go, and only
    those: FOLDER/BLEND/SCENE/ROLL/RUN folders of this .blend's rolls."""
    if not bpy.data.filepath:
        return
    used, rolls = set(), set()
    for scene in bpy.data.scenes:
        for roll in roll_strips(scene):
            run = os.path.normpath(bpy.path.abspath(roll.directory))
            used.add(run)
            rolls.add(os.path.dirname(run))
    for roll_folder in rolls:
        if not os.path.isdir(roll_folder):
            continue
        for run in os.listdir(roll_folder):
            path = os.path.join(roll_folder, run)
            if os.path.isdir(path) and os.path.normpath(path) not in used:
                shutil.rmtree(path, ignore_errors=True)
    on_undo()


def menu_entry(self, _context):
    self.layout.separator()
    self.layout.operator(SEQUENCER_OT_rollfx_roll_transition.bl_idname, text="Roll Transition")
    self.layout.operator(SEQUENCER_OT_rollfx_remake_stale.bl_idname, text="Remake Stale Rolls")


HANDLERS = [(bpy.app.handlers.depsgraph_update_post, on_change), (bpy.app.handlers.undo_post, on_undo),
            (bpy.app.handlers.redo_post, on_undo), (bpy.app.handlers.load_post, on_load)]


def register():
    bpy.utils.register_class(SEQUENCER_OT_rollfx_roll_transition)
    bpy.utils.register_class(SEQUENCER_OT_rollfx_remake_stale)
    bpy.types.SEQUENCER_MT_strip.append(menu_entry)
    for handlers, handler in HANDLERS:
        if handler not in handlers:
            handlers.append(handler)


def unregister():
    for handlers, handler in HANDLERS:
        if handler in handlers:
            handlers.remove(handler)
    bpy.types.SEQUENCER_MT_strip.remove(menu_entry)
    bpy.utils.unregister_class(SEQUENCER_OT_rollfx_remake_stale)
    bpy.utils.unregister_class(SEQUENCER_OT_rollfx_roll_transition)
