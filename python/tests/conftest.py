"""Shared fixtures: the examples, the tools built beside the package, and a
way to run them in a folder of their own."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
GLACIERS = ["langfjordjokelen", "alfotbreen", "nigardsbreen"]
BUILD = Path(os.environ.get("MBFIT_BUILD_DIR", ROOT / "build")).resolve()
SANITIZED = bool(os.environ.get("MBFIT_SANITIZED"))


def tool(name):
    path = BUILD / name
    if not path.exists():
        pytest.skip(f"{name} is not built in {BUILD}")
    return str(path)


def run_tool(name, *args, cwd):
    """Runs a tool; its standard error, or an assertion with it where it fails."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # the tools link their own runtime
    done = subprocess.run([tool(name), *map(str, args)], cwd=cwd, env=env, capture_output=True, text=True)
    assert done.returncode == 0, f"{name} {' '.join(map(str, args))}: {done.stderr}"
    return done.stderr


@pytest.fixture
def example_run(tmp_path):
    """A copy of an example's two input files in a folder of its own."""
    def copy(glacier):
        folder = tmp_path / glacier
        folder.mkdir()
        for name in ("input1.txt", "massbaln"):
            shutil.copy(EXAMPLES / glacier / name, folder / name)
        return folder
    return copy
