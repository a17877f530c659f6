# SPDX-License-Identifier: Apache-2.0
"""Builds the flent package: the extension flent._flent is compiled from the
repository's engine and C interface sources (the folders next to python/),
so the package needs nothing but a C++20 compiler, pybind11 and numpy.

    pip install --no-build-isolation ./python
"""
import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def version():
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(flent VERSION ([0-9.]+)", f.read()).group(1)


def sources():
    """The engine's sources (as the CMake build takes them) and the C interface."""
    found = [os.path.join(HERE, "src", "flent_module.cpp")]
    for folder in ("base", "platform", "stream", "entries", "capi"):
        for path in sorted(glob.glob(os.path.join(REPO, folder, "*.cpp"))):
            if not re.search(r"/platform/(dynlib|process)\.cpp$", path.replace(os.sep, "/")):
                found.append(path)
    return found


VERSION = version()
# FLENT_BUILD_JOBS sets how many compilers run at once.
ParallelCompile("FLENT_BUILD_JOBS", default=4).install()

# FLENT_PY_BUILD_DIR puts the compiler's output outside the source tree.
OPTIONS = {}
if os.environ.get("FLENT_PY_BUILD_DIR"):
    OPTIONS["build"] = {"build_base": os.environ["FLENT_PY_BUILD_DIR"]}

setup(
    name="flent",
    version=VERSION,
    description="Read and write entry-stream files with numpy arrays; many files with Dask",
    license="Apache-2.0",
    packages=["flent"],
    package_data={"flent": ["py.typed", "*.pyi"]},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"dask": ["dask[dataframe]", "distributed", "pandas"]},
    ext_modules=[
        Pybind11Extension(
            "flent._flent",
            sources(),
            include_dirs=[REPO, os.path.join(REPO, "include")],
            define_macros=[("FLENT_VERSION", f'"{VERSION}"'), ("NDEBUG", "1")],
            cxx_std=20,
            extra_compile_args=["-O2"],
        )
    ],
    zip_safe=False,
    options=OPTIONS,
)
