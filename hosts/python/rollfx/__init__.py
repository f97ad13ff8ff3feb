"""The roll transition on NumPy frames, and rollfx's whole job from Python.

The picture of one frame rolls up onto a shaded cylinder that travels across
the frame and uncovers the other:

    import rollfx
    frame = rollfx.roll(a, b, 0.5, direction="up", colour="#ffcc00")
    for frame in rollfx.frames(a, b, 25, order="bgr"):   # OpenCV's frames
        writer.write(frame)

Frames are H x W x 3 or H x W x 4 arrays of uint8 (RGB, RGBA, or with
order="bgr" BGR, BGRA). See help(rollfx.roll) and help(rollfx.frames).

rollfx.render runs the command line's job on files, sound and all:

    rollfx.render(["a.mp4", "b.mp4"], "joined.mp4", direction="up", progress=print)

See help(rollfx.render).
"""
from ._api import RenderError, frames, render, roll
from ._rollfx import DIRECTIONS, Frames, __version__

__all__ = ["DIRECTIONS", "Frames", "RenderError", "frames", "render", "roll", "__version__"]
