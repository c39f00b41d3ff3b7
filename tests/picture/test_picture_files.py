"""Files as they are met: deep pixels resized before they are made 8-bit."""

import numpy as np
import pytest
from PIL import Image

from picture_cases import colours_of, pixels_of
from zorvane_picture import prepare

# --- Deep pixels: resized first, then made 8-bit --------------------------------------


def _gradient(width, height):
    return np.linspace(0.0, 1.0, width)[None, :].repeat(height, axis=0)


def _shrunk_reference(values, size, reducing_gap=3.0):
    """`values` (0-1 floats, NaN as 0) shrunk as the pipeline shrinks, in
    floating point, then rounded to 8 bits."""
    floats = Image.fromarray(np.nan_to_num(values, nan=0.0).astype(np.float32), "F")
    shrunk = np.asarray(floats.resize(size, Image.Resampling.LANCZOS, reducing_gap=reducing_gap))
    grey = (np.clip(shrunk * 255, 0, 255) + 0.5).astype(np.uint8)
    return [[(value,) * 3 for value in row] for row in grey.tolist()]


DEEP = [
    # (name, the picture from 0-1 values, Pillow's reducing gap (16-bit pixels
    # cannot be reduced first), the bands' values, how far off a level may be)
    ("I;16", lambda values: Image.fromarray((values * 65535 + 0.5).astype(np.uint16)), None, (0.9, 0.1), 1),
    ("I;16B", lambda values: Image.frombytes("I;16B", values.shape[::-1], (values * 65535 + 0.5).astype(">u2").tobytes()),
     3.0, (0.9, 0.1), 1),
    ("I", lambda values: Image.fromarray((values * 65535 + 0.5).astype(np.int32)), 3.0, (0.9, 0.1), 1),
    ("F", lambda values: Image.fromarray(values.astype(np.float32), "F"), 3.0, (0.9, 0.1), 0),
    # Beside bands at the very ends, Lanczos rings past 1: still a 0-1 picture.
    ("F ringing past 1", lambda values: Image.fromarray(values.astype(np.float32), "F"), 3.0, (1.0, 0.0), 0),
]  # fmt: skip


@pytest.mark.parametrize("name, make, reducing_gap, bands, tolerance", DEEP, ids=[case[0] for case in DEEP])
def test_deep_pixels_shrunk_are_the_shrunk_picture_in_8_bits(name, make, reducing_gap, bands, tolerance):
    values = _gradient(300, 90)
    values[40:50, 100:200], values[60:70, 100:200] = bands  # sharp edges
    shown = np.array(colours_of(prepare(make(values), 40, 6)), np.int64)
    reference = np.array(_shrunk_reference(values, (40, 12), reducing_gap), np.int64)
    assert np.abs(shown - reference).max() <= tolerance


@pytest.mark.parametrize("name, make", [case[:2] for case in DEEP[:4]], ids=[case[0] for case in DEEP[:4]])
def test_deep_pixels_in_a_few_values_are_enlarged_as_pixel_art(name, make):
    values = np.array([[0.0, 0.25, 0.5, 1.0], [1.0, 0.5, 0.25, 0.0]])
    grey = Image.fromarray((values * 255 + 0.5).astype(np.uint8)).resize((8, 4), Image.Resampling.NEAREST)
    assert colours_of(prepare(make(values), 8, 2)) == pixels_of(grey)


def test_a_lone_missing_value_in_floating_point_pixels_leaves_no_hole():
    values = np.full((64, 64), 0.75)
    values[30, 30] = np.nan
    shown = colours_of(prepare(Image.fromarray(values.astype(np.float32), "F"), 16, 8))
    assert shown == _shrunk_reference(values, (16, 16))
    assert min(colour[0] for row in shown for colour in row) > 150
