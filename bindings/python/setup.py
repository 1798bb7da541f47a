# SPDX-License-Identifier: MIT
# The Python package `velmo`: the extension velmo._velmo over the library's C
# interface, with the library built from this repository's sources by CMake
# (a fresh clone has no build) and linked in statically, so that the installed
# package needs nothing of Velmo at run time.
#
#   python3 -m venv --system-site-packages V && V/bin/pip install --no-build-isolation ./bindings/python
#
# Everything comes from Debian packages: setuptools, pybind11 (its setup
# helpers), numpy, cmake and libsoxr-dev.
import os
import pathlib
import shutil
import subprocess

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def repository_root():
    if not (ROOT / "include" / "velmo" / "velmo.h").is_file() or not (ROOT / "CMakeLists.txt").is_file():
        raise SystemExit(f"velmo: the library's sources are not at {ROOT}; "
                         "install from a checkout of the repository (pip install ./bindings/python)")
    return ROOT


class build_with_library(build_ext):
    """Builds libvelmo.a with CMake in the build's temporary folder, then the extension against it."""

    def run(self):
        root = repository_root()
        cmake = shutil.which("cmake")
        if cmake is None:
            raise SystemExit("velmo: cmake not found (Debian: cmake; scripts/setup.sh installs it)")
        build = pathlib.Path(self.build_temp).resolve() / "libvelmo"
        cache = build / "CMakeCache.txt"
        if cache.is_file() and f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n" not in cache.read_text():
            shutil.rmtree(build)  # configured for another checkout
        build.mkdir(parents=True, exist_ok=True)
        subprocess.check_call([cmake, "-S", str(root), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                               "-DVELMO_BUILD_TESTS=OFF", "-DVELMO_BUILD_APPS=OFF", "-DVELMO_BUILD_BENCH=OFF"])
        jobs = os.environ.get("VELMO_BUILD_JOBS", str(min(8, os.cpu_count() or 1)))
        subprocess.check_call([cmake, "--build", str(build), "--target", "velmo_static", "-j", jobs])
        library = str(build / "libvelmo.a")
        for ext in self.extensions:
            ext.extra_objects = [library]
            # A library rebuilt (its sources changed) relinks the extension.
            ext.depends = [library, str(root / "include" / "velmo" / "velmo.h")]
        super().run()


velmo_ext = Pybind11Extension(
    "velmo._velmo",
    ["src/velmo_module.cpp"],
    include_dirs=[str(ROOT / "include")],
    libraries=["soxr"],
    # The library's entries stay inside the extension.
    extra_link_args=["-Wl,--exclude-libs,ALL"],
    extra_compile_args=["-Wall", "-Wextra"],
    cxx_std=20,
)

setup(
    name="velmo",
    version="1.4.0",
    description="Atari 8-bit QEM tunes played by an emulated 6502 and POKEY, as numpy arrays",
    packages=["velmo"],
    ext_modules=[velmo_ext],
    cmdclass={"build_ext": build_with_library},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
