"""The Debian package that CPack built for the package tests carries the
module for Debian's python3, and it imports and paints from there; the
Blender add-on comes with it."""
import os
import subprocess

import pytest

from conftest import BUILD_DIR

PACKAGES = sorted((BUILD_DIR / "package-test").glob("*.deb"))
MODULE_DIR = "usr/lib/python3/dist-packages"


def package_with_the_module():
    for deb in PACKAGES:
        listing = subprocess.run(["dpkg-deb", "-c", str(deb)], check=True, capture_output=True, text=True).stdout
        if f"./{MODULE_DIR}/rollfx/__init__.py" in listing:
            return deb
    return None


@pytest.mark.skipif(not PACKAGES, reason="no package built (the DebianPackage.Build test builds it)")
def test_the_package_carries_rollfx_for_python(tmp_path):
    deb = package_with_the_module()
    assert deb is not None, PACKAGES
    subprocess.run(["dpkg-deb", "-x", str(deb), str(tmp_path)], check=True)
    assert (tmp_path / "usr/share/rollfx/blender/rollfx_roll_transition.py").is_file()
    package = tmp_path / MODULE_DIR / "rollfx"
    assert (package / "Roll.so").is_file() and list(package.glob("_render*.so")), sorted(package.iterdir())
    for name, source in (("a.png", "testsrc2"), ("b.png", "smptebars")):
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"{source}=s=32x24", "-frames:v", "1",
                        str(tmp_path / name)], check=True)
    check = ("import numpy, rollfx\n"
             "assert rollfx.__file__.startswith(%r), rollfx.__file__\n"
             "a = numpy.zeros((4, 6, 3), numpy.uint8)\n"
             "assert (rollfx.roll(a, a + 9, 1.0) == 9).all()\n"
             "rollfx.render(['a.png', 'b.png'], 'out.gif', duration=0.2)\n" % str(tmp_path))
    env = dict(os.environ, PYTHONPATH=str(tmp_path / MODULE_DIR))
    subprocess.run(["/usr/bin/python3", "-c", check], check=True, env=env, cwd=tmp_path)
