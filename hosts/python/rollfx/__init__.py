"""The roll transition on NumPy frames.

The picture of one frame rolls up onto a shaded cylinder that travels across
the frame and uncovers the other:

    import rollfx
    frame = rollfx.roll(a, b, 0.5, direction="up", colour="#ffcc00")
    for frame in rollfx.frames(a, b, 25, order="bgr"):   # OpenCV's frames
        writer.write(frame)

Frames are H x W x 3 or H x W x 4 arrays of uint8 (RGB, RGBA, or with
order="bgr" BGR, BGRA). See help(rollfx.roll) and help(rollfx.frames).
"""
from ._rollfx import DIRECTIONS, Frames, __version__, frames, roll

__all__ = ["DIRECTIONS", "Frames", "frames", "roll", "__version__"]
