"""rollfx.roll and rollfx.frames against the reference renderer, their
faults, and the interpreter's lock."""
import itertools
import sys
import threading
import time

import numpy as np
import pytest

import roll_reference
import rollfx
from conftest import picture

# The test's own reading of the arguments, to hand the reference renderer.
KINDS = {"left": 1, "right": 2, "down": 3, "up": 4}
COLOURS = [  # as given, and its (r, g, b)
    ("white", (255, 255, 255)),
    ("#f80", (0xFF, 0x88, 0x00)),
    ("#1a2B3c", (0x1A, 0x2B, 0x3C)),
    ("RebeccaPurple", (0x66, 0x33, 0x99)),
    ("grey", (128, 128, 128)),
    ("navy", (0, 0, 128)),
    ((10, 200, 30), (10, 200, 30)),
]
PROGRESSES = [0.0, -0.0, 1.0, 0.3, 0.5, 0.999, np.nextafter(np.float32(1), np.float32(0)), 1e-45, 0.07]


def expected(first, second, progress, direction="left", reverse=False, colour=(255, 255, 255), region=None,
             order="rgb"):
    rgb = colour if order == "rgb" else colour[::-1]
    h, w = first.shape[:2]
    return roll_reference.frame(np.ascontiguousarray(first), np.ascontiguousarray(second), np.float32(progress),
                                reverse, KINDS[direction.lower()], tuple(rgb), region or (0, 0, w, h))


CASES = [
    dict(direction=d, reverse=r, channels=c, order=o, colour=COLOURS[i % len(COLOURS)],
         region=[None, (5, 3, 23, 17), (0, 1, 41, 28)][i % 3])
    for i, (d, r, c, o) in enumerate(itertools.product(KINDS, [False, True], [3, 4], ["rgb", "bgr"]))
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: "{direction}-{reverse}-{channels}-{order}".format(**c))
def test_frames_are_the_reference_renderers(rng, case):
    first, second = picture(rng, 29, 41, case["channels"]), picture(rng, 29, 41, case["channels"])
    given, rgb = case["colour"]
    for p in PROGRESSES:
        got = rollfx.roll(first, second, p, direction=case["direction"].upper() if p == 0.5 else case["direction"],
                          reverse=case["reverse"], colour=given, region=case["region"], order=case["order"])
        want = expected(first, second, p, case["direction"], case["reverse"], rgb, case["region"], case["order"])
        assert got.dtype == np.uint8 and got.shape == first.shape
        np.testing.assert_array_equal(got, want, err_msg=f"progress {p}")


def test_every_colour_name_form(rng):
    first, second = picture(rng, 12, 30, 3), picture(rng, 12, 30, 3)
    for given, rgb in COLOURS:
        for order in ("rgb", "bgr"):
            got = rollfx.roll(first, second, 0.4, colour=given, order=order)
            np.testing.assert_array_equal(got, expected(first, second, 0.4, colour=rgb, order=order), err_msg=str(given))


def test_endpoints_are_the_images(rng):
    first, second = picture(rng, 9, 14, 4), picture(rng, 9, 14, 4)
    for reverse in (False, True):
        np.testing.assert_array_equal(rollfx.roll(first, second, 0, reverse=reverse), first)
        np.testing.assert_array_equal(rollfx.roll(first, second, 1, reverse=reverse), second)


def test_frames_follow_i_over_n_minus_1(rng):
    first, second = picture(rng, 16, 20, 3), picture(rng, 16, 20, 3)
    frames = rollfx.frames(first, second, 7, direction="up", reverse=True, colour="#123456")
    assert len(frames) == 7
    got = list(frames)
    assert len(got) == 7 and len(frames) == 0
    for i, frame in enumerate(got):
        want = expected(first, second, np.float32(i / 6), "up", True, (0x12, 0x34, 0x56))
        np.testing.assert_array_equal(frame, want, err_msg=f"frame {i}")
    np.testing.assert_array_equal(got[0], first)
    np.testing.assert_array_equal(got[-1], second)


def test_frames_into_one_array(rng):
    first, second = picture(rng, 10, 12, 3), picture(rng, 10, 12, 3)
    out = np.empty_like(first)
    for i, frame in enumerate(rollfx.frames(first, second, 4, out=out)):
        assert frame is out
        np.testing.assert_array_equal(out, expected(first, second, np.float32(i / 3)))


def test_views_are_read_as_they_are(rng):
    big_a, big_b = picture(rng, 40, 60, 4), picture(rng, 40, 60, 4)
    views = [
        lambda f: f[5:30, 7:50],            # a crop: rows a stride apart
        lambda f: f[5:30, 7:50, :3],        # pixels not packed
        lambda f: f[::-1, :, :3],           # rows upside down
        lambda f: f[:, ::2],                # every other pixel
        lambda f: f[..., 2::-1],            # RGB read as BGR
        lambda f: np.asfortranarray(f),
    ]
    for view in views:
        a, b = view(big_a), view(big_b)
        for direction in KINDS:
            got = rollfx.roll(a, b, 0.45, direction=direction)
            np.testing.assert_array_equal(got, expected(a, b, 0.45, direction))


def test_out_is_written_and_nothing_beside_it(rng):
    first, second = picture(rng, 20, 30, 3), picture(rng, 20, 30, 3)
    want = expected(first, second, 0.6, "right", region=(2, 3, 20, 15))
    outs = [
        lambda big: big[4:24, 6:36],      # rows a longer stride apart than the images'
        lambda big: big[4:24, 6:66:2],    # pixels apart
        lambda big: big[23:3:-1, 6:36],   # rows upside down: a negative stride
    ]
    for make in outs:
        big = np.full((30, 70, 3), 77, np.uint8)
        out = make(big)
        result = rollfx.roll(first, second, 0.6, direction="right", region=(2, 3, 20, 15), out=out)
        assert result is out
        np.testing.assert_array_equal(out, want)
        mask = np.zeros(big.shape, bool)
        make(mask)[...] = True
        assert (big[~mask] == 77).all()


def test_images_are_not_written(rng):
    first, second = picture(rng, 20, 30, 4), picture(rng, 20, 30, 4)
    a, b = first.copy(), second.copy()
    rollfx.roll(first, second, 0.5, direction="down", region=(1, 1, 10, 10))
    np.testing.assert_array_equal(first, a)
    np.testing.assert_array_equal(second, b)


def test_a_crop_of_the_same_frame_beside_out(rng):
    """out and an image may be parts of one array, as long as no byte is shared."""
    big = picture(rng, 10, 40, 3)
    first, second = big[:, :10].copy(), big[:, 10:20].copy()
    got = rollfx.roll(big[:, :10], big[:, 10:20], 0.5, out=big[:, 20:30])
    np.testing.assert_array_equal(got, expected(first, second, 0.5))


def test_empty_frames(rng):
    empty = np.zeros((0, 5, 3), np.uint8)
    assert rollfx.roll(empty, empty, 0.5).shape == (0, 5, 3)


SHAPE = (8, 10, 3)
FIRST = np.zeros(SHAPE, np.uint8)
SECOND = np.ones(SHAPE, np.uint8)
READ_ONLY = np.zeros(SHAPE, np.uint8)
READ_ONLY.flags.writeable = False

FAULTS = [  # arguments changed from a good call, the error, the argument named
    (dict(first=FIRST.astype(np.float32)), TypeError, "first"),
    (dict(second=SECOND.astype(np.int16)), TypeError, "second"),
    (dict(first=None), TypeError, "first"),
    (dict(first="picture"), TypeError, "first"),
    (dict(first=FIRST[..., 0]), ValueError, "first"),
    (dict(first=FIRST[..., :1], second=SECOND[..., :1]), ValueError, "first"),
    (dict(first=FIRST[..., :2], second=SECOND[..., :2]), ValueError, "first"),
    (dict(first=np.zeros((8, 10, 5), np.uint8)), ValueError, "first"),
    (dict(second=SECOND[:7]), ValueError, "second"),
    (dict(second=np.ones((8, 10, 4), np.uint8)), ValueError, "second"),
    (dict(direction="sideways"), ValueError, "direction"),
    (dict(direction="lef"), ValueError, "direction"),
    (dict(direction=3), TypeError, "direction"),
    (dict(colour="blurple"), ValueError, "colour"),
    (dict(colour="#12"), ValueError, "colour"),
    (dict(colour="#ggg"), ValueError, "colour"),
    (dict(colour=" red"), ValueError, "colour"),
    (dict(colour=(256, 0, 0)), ValueError, "colour"),
    (dict(colour=(1.5, 0, 0)), TypeError, "colour"),
    (dict(colour=0xFFFFFF), TypeError, "colour"),
    (dict(progress=float("nan")), ValueError, "progress"),
    (dict(progress=1.5), ValueError, "progress"),
    (dict(progress=-0.01), ValueError, "progress"),
    (dict(progress=float("inf")), ValueError, "progress"),
    (dict(progress="0.5"), TypeError, "progress"),
    (dict(progress=None), TypeError, "progress"),
    (dict(region=(0, 0, 11, 8)), ValueError, "region"),
    (dict(region=(-1, 0, 5, 5)), ValueError, "region"),
    (dict(region=(2, 5, 3, 4)), ValueError, "region"),
    (dict(region=(0, 0, 0, 8)), ValueError, "region"),
    (dict(region=(0, 0, 2**40, 8)), ValueError, "region"),
    (dict(region=(0, 0, 5)), TypeError, "region"),
    (dict(region=(0.0, 0, 5, 5)), TypeError, "region"),
    (dict(order="rgba"), ValueError, "order"),
    (dict(order=None), TypeError, "order"),
    (dict(reverse="yes"), TypeError, "reverse"),
    (dict(out=np.zeros((8, 9, 3), np.uint8)), ValueError, "out"),
    (dict(out=np.zeros(SHAPE, np.float64)), TypeError, "out"),
    (dict(out=[0] * 3), TypeError, "out"),
    (dict(out=READ_ONLY), ValueError, "out"),
    (dict(out=FIRST), ValueError, "out"),
    (dict(out=SECOND[::-1]), ValueError, "out"),
]


def good_call():
    return dict(first=FIRST, second=SECOND, progress=0.5)


@pytest.mark.parametrize("change,error,name", FAULTS, ids=[f"{n}-{i}" for i, (_, _, n) in enumerate(FAULTS)])
def test_faults_name_the_argument(change, error, name):
    call = good_call()
    call.update(change)
    with pytest.raises(error, match=rf"^{name}: "):
        rollfx.roll(**call)
    if "progress" not in change:
        call.pop("progress")
        with pytest.raises(error, match=rf"^{name}: "):
            rollfx.frames(count=3, **call)


def test_a_fault_writes_nothing():
    out = np.full(SHAPE, 9, np.uint8)
    for change in (dict(progress=float("nan")), dict(colour="blurple"), dict(region=(0, 0, 99, 1))):
        with pytest.raises(ValueError):
            rollfx.roll(FIRST, SECOND, **{"progress": 0.5, "out": out, **change})
    assert (out == 9).all()


@pytest.mark.parametrize("count,error", [(1, ValueError), (0, ValueError), (-(2**70), ValueError), (2**70, ValueError),
                                         (2.0, TypeError), (True, TypeError)])
def test_frames_count(count, error):
    with pytest.raises(error, match="^count: "):
        rollfx.frames(FIRST, SECOND, count)


def test_help_shows_the_arguments():
    import inspect
    import pydoc
    for function in (rollfx.roll, rollfx.frames):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert "direction='left', reverse=False, colour='white', region=None, order='rgb', out=None)" in text
        assert "order\n        'rgb', or 'bgr'" in text or "checked at once" in text
    assert list(inspect.signature(rollfx.roll).parameters) == [
        "first", "second", "progress", "direction", "reverse", "colour", "region", "order", "out"]
    assert rollfx.DIRECTIONS == ("left", "right", "down", "up")


def test_the_lock_is_released_while_painting(rng):
    """A Python thread keeps running while another paints: its clock
    readings fall in the middle of the painting calls. The switch interval
    is short, so that a thread holding the lock through its call would
    leave the middle of that call without readings."""
    first, second = picture(rng, 2160, 3840, 4), picture(rng, 2160, 3840, 4)
    out = np.empty_like(first)
    calls, readings = [], []
    done = threading.Event()

    def read_clock():
        while not done.is_set():
            readings.append(time.perf_counter())

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        reader = threading.Thread(target=read_clock)
        reader.start()
        time.sleep(0.01)
        for i in range(16):
            start = time.perf_counter()
            rollfx.roll(first, second, 0.05 + i * 0.055, direction="down", out=out)
            calls.append((start, time.perf_counter()))
        done.set()
        reader.join()
    finally:
        sys.setswitchinterval(old)
    readings = np.array(readings)
    inside = []
    for start, end in calls:
        quarter = (end - start) / 4
        inside.append(int(((readings > start + quarter) & (readings < end - quarter)).sum()))
    # With the lock held a reading lands there only when the painting thread
    # lost the lock before it began and the reader then lost its core: now
    # and then, not in a quarter of the calls. With it released the reader
    # needs a core of its own, which a loaded machine does not always give
    # it, so a quarter of the calls is the bar.
    assert sum(n > 0 for n in inside) >= len(calls) // 4, (inside, [e - s for s, e in calls])


@pytest.mark.parametrize("integer", [np.int64, np.int32, np.uint8, np.intp])
def test_numpy_integers_wherever_ints_are_taken(rng, integer):
    first, second = picture(rng, 12, 16, 3), picture(rng, 12, 16, 3)
    region = tuple(integer(v) for v in (2, 1, 9, 8))
    colour = tuple(integer(v) for v in (10, 20, 30))
    got = list(rollfx.frames(first, second, integer(4), region=region, colour=colour, reverse=np.bool_(True)))
    want = [expected(first, second, np.float32(i / 3), reverse=True, colour=(10, 20, 30), region=(2, 1, 9, 8))
            for i in range(4)]
    assert len(got) == 4
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)
    np.testing.assert_array_equal(rollfx.roll(first, second, np.float32(1 / 3), region=region, colour=colour,
                                              reverse=np.bool_(True)), want[1])


@pytest.mark.parametrize("call,named", [
    (lambda: rollfx.roll(FIRST, SECOND, 0.5, sideways=True), "'sideways'"),
    (lambda: rollfx.frames(FIRST, SECOND, 3, colr="red"), "'colr'"),
    (lambda: rollfx.roll(FIRST, SECOND), "'progress'"),
    (lambda: rollfx.roll(FIRST, SECOND, 0.5, "up"), "3 positional arguments but 4 were given"),
    (lambda: rollfx.frames(FIRST, SECOND, 3, "up", False), "3 positional arguments but 5 were given"),
    (lambda: rollfx.frames(FIRST, SECOND, np.bool_(True)), "count: expected an int, got bool_"),
    (lambda: rollfx.frames(FIRST, SECOND, np.float64(3)), "count: expected an int, got float64"),
])
def test_a_wrong_call_is_named_in_one_line(call, named):
    """Named by Python itself: the arrays are not shown."""
    with pytest.raises(TypeError) as raised:
        call()
    text = str(raised.value)
    assert named in text and "\n" not in text and len(text) < 120, text


def test_the_functions_pickle_by_name():
    import concurrent.futures
    import multiprocessing
    import pickle
    for f in (rollfx.roll, rollfx.frames):
        assert pickle.loads(pickle.dumps(f)) is f
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        got = list(pool.map(rollfx.roll, [FIRST] * 3, [SECOND] * 3, [0.0, 0.5, 1.0]))
    for g, p in zip(got, [0.0, 0.5, 1.0]):
        np.testing.assert_array_equal(g, rollfx.roll(FIRST, SECOND, p))
