# Builds the module mbfit._mbfit with the suite's CMake project (the
# checkout this folder is in), so that the package runs the tools' own code.
# Needs cmake, a C++20 compiler, pybind11 and the libraries of
# tools/install-deps test; see README.md.
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


def version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(mbfit VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DMBFIT_PYTHON=ON",
                     "-DMBFIT_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"]
        try:  # pybind11 installed as a Python package rather than for CMake
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "_mbfit", "-j", jobs], check=True)
        built = next((build / "python" / "mbfit").glob("_mbfit*" + Path(target).suffix))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=version(), packages=["mbfit"], ext_modules=[CMakeExtension("mbfit._mbfit")],
      cmdclass={"build_ext": CMakeBuild})
