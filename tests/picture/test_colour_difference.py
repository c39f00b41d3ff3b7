"""The package's vectorised CIEDE2000 (zorvane_picture.colour_difference),
with which the 256- and 16-colour tables are built and the benchmarks'
fidelity is scored, against Sharma, Wu and Dalal's 34 published test pairs;
and its sRGB to CIELAB at known points."""

import numpy as np
import pytest

from colour_reference import SHARMA_PAIRS
from zorvane_picture.colour_difference import ciede2000, srgb_to_lab

PAIRS = np.array([[*lab1, *lab2, expected] for lab1, lab2, expected in SHARMA_PAIRS])


def test_the_published_pairs_all_at_once():
    assert len(PAIRS) == 34
    np.testing.assert_allclose(ciede2000(PAIRS[:, 0:3], PAIRS[:, 3:6]), PAIRS[:, 6], atol=5e-5)


def test_symmetric():
    np.testing.assert_allclose(ciede2000(PAIRS[:, 3:6], PAIRS[:, 0:3]), PAIRS[:, 6], atol=5e-5)


def test_broadcasts_over_pictures():
    picture = np.broadcast_to(PAIRS[:, 0:3], (3, 34, 3))
    assert ciede2000(picture, PAIRS[:, 3:6]).shape == (3, 34)


@pytest.mark.parametrize(
    ("rgb", "lab"),
    [
        ((255, 255, 255), (100.0, 0.0, 0.0)),
        ((0, 0, 0), (0.0, 0.0, 0.0)),
        ((255, 0, 0), (53.2408, 80.0925, 67.2032)),
        ((0, 0, 255), (32.2970, 79.1875, -107.8602)),
        ((128, 128, 128), (53.5850, 0.0, 0.0)),
    ],
)
def test_srgb_to_lab(rgb, lab):
    np.testing.assert_allclose(srgb_to_lab(np.array(rgb, np.uint8)), lab, atol=2e-3)
