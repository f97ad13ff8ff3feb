"""Builds rollfx._rollfx with the project's CMake (hosts/python) for the
interpreter that runs this, and hands it to setuptools as the package's
extension. Its settings are in pyproject.toml."""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DROLL_BUILD_TESTS=OFF", "-DROLL_BUILD_BENCH=OFF", "-DROLL_BUILD_CLI=OFF",
            "-DROLL_BUILD_FREI0R=OFF", "-DROLL_BUILD_MLT=OFF", "-DROLL_BUILD_OBS=OFF",
        ]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 2, 6)))
        subprocess.run(["cmake", "--build", str(build), "--target", "rollfx_python", "-j", jobs], check=True)
        built = list((build / "python" / "rollfx").glob("_rollfx*.so"))
        if len(built) != 1:
            raise RuntimeError(f"rollfx: the CMake build left {len(built)} extensions in {build}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    ext_modules=[Extension("rollfx._rollfx", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
