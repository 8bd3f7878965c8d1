"""Builds the extension tesserine._tesserine with the project's own CMake, for pip.

The core (libtesserine.a, the same objects as the shared library) is linked
into the extension, so that the installed package needs no libtesserine0;
the Python files come from tesserine/ as they are.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


def project_version() -> str:
    """The version of CMakeLists.txt's project(), which the library and the package carry."""
    found = re.search(r"project\(Tesserine VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if not found:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return found.group(1)


class BuildWithCMake(build_ext):
    """build_ext through CMake: configure the tree in the build folder, build the extension, copy it."""

    def build_extension(self, extension: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DTESSERINE_BUILD_TESTS=OFF", "-DTESSERINE_BUILD_PYTHON=ON", "-DTESSERINE_PYTHON_STATIC=ON",
                     f"-DTESSERINE_PYTHON={sys.executable}"]
        jobs = str(min(os.cpu_count() or 1, 8))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "tesserine_python", "-j", jobs], check=True)
        built = sorted((build / "python" / "tesserine").glob("_tesserine*.so"))
        if len(built) != 1:
            raise RuntimeError(f"CMake built {len(built)} extensions in {build / 'python' / 'tesserine'}, not one")
        target = Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(version=project_version(), ext_modules=[Extension("tesserine._tesserine", sources=[])],
      cmdclass={"build_ext": BuildWithCMake})
