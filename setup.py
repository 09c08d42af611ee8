"""Builds the wheel of the Python package haru with CMake.

The C++ part (the application library and the datasets library, the host libraries, the format
module, the haru tool and the extension haru._haru) is built by CMake and installed into a
staging prefix; the wheel then holds, inside the package:

    haru/_haru.*.so          the extension, which finds its libraries in haru/lib
    haru/lib/*.so            libharucore, libharudatasets, libkavtone, liborvexa
    haru/lib/haru/modules/   the format modules, found beside libharucore as in any prefix
    haru/bin/haru            the tool, which the `haru` console script runs

HARU_CMAKE_BUILD names a CMake build tree that is already built to install from instead of
building one (the tests share theirs); CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The version of project() in CMakeLists.txt, the project's one version."""
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*haru\s+VERSION\s+([0-9.]+)", text)
    if not found:
        sys.exit("setup.py: no project(haru VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds everything with CMake and lays the binaries out inside the package."""

    def build_extension(self, ext):
        tree = os.environ.get("HARU_CMAKE_BUILD")
        if tree:
            tree = Path(tree).resolve()
            if not (tree / "CMakeCache.txt").is_file():
                sys.exit(f"setup.py: HARU_CMAKE_BUILD={tree} is not a CMake build tree")
        else:
            tree = Path(self.build_temp).resolve() / "cmake"
            self._build(tree)
        staging = Path(self.build_temp).resolve() / "staging"
        shutil.rmtree(staging, ignore_errors=True)
        self._run(["cmake", "--install", str(tree), "--prefix", str(staging)])
        self._lay_out(staging, Path(self.get_ext_fullpath(ext.name)).parent)

    def _build(self, tree):
        self._run(
            [
                "cmake", "-S", str(ROOT), "-B", str(tree),
                "-DCMAKE_BUILD_TYPE=Release",
                f"-DPython3_EXECUTABLE={sys.executable}",
                "-DHARU_BUILD_TESTS=OFF",
            ]
        )
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self._run(["cmake", "--build", str(tree), "-j", jobs])

    @staticmethod
    def _lay_out(staging, package):
        """Copies the binaries of the staging prefix into the package directory."""
        site = next(staging.glob("lib/python3*/*-packages/haru"), None)
        if site is None:
            sys.exit(f"setup.py: the installation in {staging} holds no package haru")
        package.mkdir(parents=True, exist_ok=True)
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        for extension in site.glob("_haru*" + suffix):
            shutil.copy2(extension, package / extension.name)
        shutil.rmtree(package / "lib", ignore_errors=True)
        shutil.copytree(staging / "lib", package / "lib", symlinks=True,
                        ignore=lambda directory, names: [n for n in names if n.startswith("python")])
        shutil.rmtree(package / "bin", ignore_errors=True)
        shutil.copytree(staging / "bin", package / "bin", symlinks=True)

    @staticmethod
    def _run(command):
        print(" ".join(command), flush=True)
        subprocess.run(command, check=True)


setup(
    version=project_version(),
    ext_modules=[Extension("haru._haru", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
