"""The package itself: its version, and that it never prints."""

from __future__ import annotations

import os
import re

import numpy as np

import tmstack
from conftest import SOURCE_DIR


def test_version_is_the_cmake_projects():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    version = re.search(r"project\(tmstack VERSION ([0-9.]+)", text).group(1)
    assert tmstack.__version__ == version
    if "TMSTACK_PROJECT_VERSION" in os.environ:
        assert tmstack.__version__ == os.environ["TMSTACK_PROJECT_VERSION"]


def test_public_names():
    for name in tmstack.__all__:
        assert hasattr(tmstack, name), name
    assert issubclass(tmstack.ZeroDivisorWarning, Warning)
    assert issubclass(tmstack.RunTimeError, Exception)


def test_errors_pickle():
    import pickle

    error = tmstack.RunTimeError(205, "0003:0007", (1, 2))
    back = pickle.loads(pickle.dumps(error))
    assert (back.number, back.place, back.point, str(back)) == \
        (205, "0003:0007", (1, 2), "Runtime error 205 at 0003:0007.")
