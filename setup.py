"""Builds rollfx's extensions with the project's CMake (hosts/python) for the
interpreter that runs this: rollfx._rollfx, and rollfx._render (rollfx's
command line, for rollfx.render) with the roll module it loads, Roll.so; and
hands them to setuptools as the package's. Its settings are in
pyproject.toml."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


TARGETS = {"rollfx._rollfx": "rollfx_python", "rollfx._render": "rollfx_render_python"}


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        name = ext.name.split(".")[-1]
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DROLL_BUILD_TESTS=OFF", "-DROLL_BUILD_BENCH=OFF",
            "-DROLL_BUILD_FREI0R=OFF", "-DROLL_BUILD_MLT=OFF", "-DROLL_BUILD_OBS=OFF",
        ]
        if not (build / "CMakeCache.txt").exists():
            subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 2, 6)))
        subprocess.run(["cmake", "--build", str(build), "--target", TARGETS[ext.name], "-j", jobs], check=True)
        built = list((build / "python" / "rollfx").glob(name + "*.so"))
        if len(built) != 1:
            raise RuntimeError(f"rollfx: the CMake build left {len(built)} {name} extensions in {build}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        if name == "_render":  # the roll module rollfx.render loads, beside it
            shutil.copyfile(build / "python" / "rollfx" / "Roll.so", target.parent / "Roll.so")


setup(
    ext_modules=[Extension(name, sources=[]) for name in TARGETS],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
