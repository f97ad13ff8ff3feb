"""`pip install --no-build-isolation .` of a copy of the sources into a fresh
virtual environment over Debian's python3: it builds offline and the
installed package imports and paints."""
import os
import pathlib
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR

PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def sources(destination):
    """The project's files as a clone has them: the tracked ones where git
    knows the tree; in a tree without git (an unpacked source archive, a
    machine without git) all but what .gitignore leaves out."""
    if shutil.which("git") and (SOURCE_DIR / ".git").exists():
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE_DIR, check=True, capture_output=True).stdout
        for name in listed.decode().split("\0"):
            if name and (SOURCE_DIR / name).is_file():
                (destination / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(SOURCE_DIR / name, destination / name)
        return

    def untracked(folder, names):
        top = pathlib.Path(folder) == SOURCE_DIR
        return [n for n in names if n == "node_modules" or n.endswith(".egg-info")
                or (top and (n.startswith("build") and (SOURCE_DIR / n).is_dir() or n in (".git", "out")))]

    shutil.copytree(SOURCE_DIR, destination, ignore=untracked, symlinks=True)


def test_pip_install_into_a_fresh_venv(tmp_path):
    tree = tmp_path / "rollfx"
    sources(tree)
    venv = tmp_path / "venv"
    subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "."], cwd=tree, env=env,
                   check=True)
    check = (
        "import numpy, rollfx, pathlib, sys\n"
        "assert pathlib.Path(rollfx.__file__).resolve().is_relative_to(pathlib.Path(sys.prefix).resolve()), rollfx.__file__\n"
        "a = numpy.zeros((4, 6, 3), numpy.uint8); b = numpy.full((4, 6, 3), 200, numpy.uint8)\n"
        "f = rollfx.roll(a, b, 0.5)\n"
        "assert f.shape == a.shape and (f[:, 0] == 0).all() and (f[:, -1] == 200).all()\n"
        "assert (pathlib.Path(rollfx.__file__).parent / '__init__.pyi').is_file()\n"
        "rollfx.render(['a.png', 'b.png'], 'out.gif', duration=0.2)\n"
        "assert pathlib.Path('out.gif').stat().st_size > 0\n"
        "print(rollfx.__version__)\n"
    )
    for name, source in (("a.png", "testsrc2"), ("b.png", "smptebars")):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"{source}=s=32x24", "-frames:v", "1",
                        str(tmp_path / name)], check=True)
    result = subprocess.run([str(python), "-c", check], cwd=tmp_path, env=env, check=True, capture_output=True,
                            text=True)
    assert result.stdout.strip() == "3.0"
