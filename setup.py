"""Builds the extension module tmstack._core with the project's CMake.

setuptools collects the package's Python files from python/tmstack; the
extension is configured and built by CMake (option TMSTACK_BUILD_PYTHON) into
the place setuptools expects it. The version is the CMake project's.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*tmstack\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt: no project(tmstack VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        args = [
            f"-DTMSTACK_PYTHON_PACKAGE_DIR={package_dir}",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTMSTACK_BUILD_PYTHON=ON",
            "-DTMSTACK_BUILD_TESTS=OFF",
            "-DBUILD_TESTING=OFF",
        ]
        try:  # the interpreter's pybind11 (a pip build environment, or Debian's)
            import pybind11

            args.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        if shutil.which("ninja") and "CMAKE_GENERATOR" not in os.environ:
            args.append("-GNinja")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), *args], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "tmstack_python"],
                       check=True)


setup(
    version=project_version(),
    package_dir={"": "python"},
    packages=["tmstack", "tmstack.materials"],
    ext_modules=[CMakeExtension("tmstack._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
