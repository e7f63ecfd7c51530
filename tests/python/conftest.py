"""Shared fixtures: the built program, the source tree, a program runner.

CTest sets TMSTACK_PROGRAM (the built tmstack) and TMSTACK_SOURCE_DIR, and
puts the built package on PYTHONPATH.
"""

from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("TMSTACK_SOURCE_DIR", HERE.parents[1]))
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "reference"))

EXAMPLES = sorted((SOURCE_DIR / "examples").glob("*/a.txt"))


@dataclass
class ProgramRun:
    status: int
    console: bytes
    results: bytes | None  # the results file, None when it was not created


@pytest.fixture(scope="session")
def program() -> Path:
    path = os.environ.get("TMSTACK_PROGRAM")
    if not path:
        pytest.fail("TMSTACK_PROGRAM is not set: run these tests through CTest")
    return Path(path)


@pytest.fixture
def run_program(program, tmp_path):
    """Runs the program on the bytes of a parameter file in a folder of its own."""
    count = 0

    def run(data: bytes, results_name: str | None = None) -> ProgramRun:
        nonlocal count
        count += 1
        folder = tmp_path / f"run{count}"
        folder.mkdir()
        (folder / "a.txt").write_bytes(data)
        done = subprocess.run([str(program)], cwd=folder, stdout=subprocess.PIPE, timeout=60)
        results = None
        names = [p for p in folder.iterdir() if p.name != "a.txt"]
        if results_name is not None:
            names = [folder / results_name] if (folder / results_name).exists() else []
        if names:
            results = names[0].read_bytes()
        return ProgramRun(done.returncode, done.stdout, results)

    return run
