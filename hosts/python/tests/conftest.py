import os
import pathlib

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ROLL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3]))
BUILD_DIR = pathlib.Path(os.environ.get("ROLL_BUILD_DIR", SOURCE_DIR / "build"))


@pytest.fixture
def rng():
    return np.random.default_rng(20261224)


def picture(rng, height, width, channels):
    """A frame of noise: every byte matters to a comparison."""
    return rng.integers(0, 256, size=(height, width, channels), dtype=np.uint8)
