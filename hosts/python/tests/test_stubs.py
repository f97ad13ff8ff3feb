"""The package's stubs against what it takes: mypy's stubtest finds every
name and signature of the stub at run time, and mypy refuses in a user's
code what the functions refuse (a colour of two numbers, an unknown
direction, a count that is not an integer) and takes what they take."""
import os
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, SOURCE_DIR

pytest.importorskip("mypy")
PACKAGE_DIR = str(BUILD_DIR / "python")


def mypy(*args):
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, MYPYPATH=PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, env=env, cwd=BUILD_DIR)


def test_the_stub_is_the_packages():
    run = mypy("mypy.stubtest", "rollfx", "--allowlist", str(SOURCE_DIR / "hosts/python/tests/stubtest-allowlist.txt"))
    assert run.returncode == 0, run.stdout + run.stderr


GOOD = """
import fractions, pathlib
import numpy as np
import rollfx
a = np.zeros((4, 4, 3), np.uint8)
rollfx.roll(a, a, 0.5, direction="up", colour=(1, 2, 3), region=(0, 0, 2, 2), order="bgr", out=a.copy())
rollfx.roll(a, a, np.float32(0.5), direction="LEFT", colour="#ffcc00", reverse=np.bool_(True))
for frame in rollfx.frames(a, a, np.int64(5), region=(np.int32(0), 0, 2, 2)):
    frame.shape
rollfx.render(["a.mp4", pathlib.Path("b.mp4")], "out.mp4", direction="up", size=(640, 360),
              fps=fractions.Fraction(30000, 1001), overwrite=True, progress=lambda done, total: None)
"""

BAD = [  # a call, and what mypy says of it
    ("rollfx.roll(a, a, 0.5, colour=(1, 2))", 'Argument "colour" to "roll"'),
    ("rollfx.roll(a, a, 0.5, direction='sideways')", 'Argument "direction" to "roll"'),
    ("rollfx.frames(a, a, 2.0)", 'Argument 3 to "frames"'),
    ("rollfx.roll(a, a, 0.5, region=(1, 2, 3))", 'Argument "region" to "roll"'),
    ("rollfx.roll(a, a, '0.5')", 'Argument 3 to "roll"'),
    ("rollfx.roll(a, a, 0.5, order='rgba')", 'Argument "order" to "roll"'),
    ("rollfx.roll(a, a, 0.5, sideways=1)", 'Unexpected keyword argument "sideways"'),
    ("rollfx.render(['a.mp4'], 'out.mp4', progress=lambda: None)", 'Argument "progress" to "render"'),
]


def test_mypy_takes_what_the_functions_take_and_refuses_the_rest(tmp_path):
    (tmp_path / "good.py").write_text(GOOD)
    run = mypy("mypy", "--no-incremental", "--cache-dir", os.devnull, str(tmp_path / "good.py"))
    assert run.returncode == 0, run.stdout
    head = "import numpy as np\nimport rollfx\na = np.zeros((4, 4, 3), np.uint8)\n"
    (tmp_path / "bad.py").write_text(head + "\n".join(call for call, _ in BAD) + "\n")
    run = mypy("mypy", "--no-incremental", "--cache-dir", os.devnull, str(tmp_path / "bad.py"))
    lines = [line for line in run.stdout.splitlines() if ": error: " in line]
    for i, (call, said) in enumerate(BAD):
        mine = [line for line in lines if line.startswith(f"{tmp_path / 'bad.py'}:{i + 4}:")]
        assert any(said in line for line in mine), (call, mine, run.stdout)
