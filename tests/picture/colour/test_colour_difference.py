"""The package's vectorised CIEDE2000 (zorvane_picture.colour.difference),
with which the 256- and 16-colour tables are built and the benchmarks'
fidelity is scored, against Sharma, Wu and Dalal's 34 published test pairs;
its sRGB to CIELAB at known points; and the benchmarks' S-CIELAB, the
difference as the eye sees a screen, on cases checked by hand."""

import sys
from pathlib import Path

import numpy as np
import pytest

from colour_reference import SHARMA_PAIRS
from zorvane_picture.colour.difference import ciede2000, srgb_to_lab

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "benchmarks"))
import scielab  # noqa: E402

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


@pytest.mark.parametrize("samples_per_degree", [7, 60, 120])
def test_the_eyes_filters_keep_a_uniform_area(samples_per_degree):
    for kernel in scielab.channel_kernels(samples_per_degree):
        assert kernel.sum() == pytest.approx(1.0, abs=1e-12)
    for colour in ([200, 30, 40], [10, 10, 10], [128, 200, 255]):
        patch = np.broadcast_to(np.array(colour, np.uint8), (40, 50, 3))
        np.testing.assert_allclose(scielab.seen_lab(patch, samples_per_degree), srgb_to_lab(patch), atol=1e-6)


# Black and white squares against the grey of their mean light (sRGB 188
# is 0.50 linear): seen as that grey when the squares are a sixtieth of a
# degree, and as themselves when they are a whole degree.
@pytest.mark.parametrize(("square", "seen_as_grey"), [(1, True), (60, False)])
def test_a_checkerboard_blends_only_when_fine(square, seen_as_grey):
    rows, cols = np.indices((240, 240)) // square
    board = np.where(((rows + cols) % 2 == 0)[..., None], np.uint8(255), np.uint8(0)).repeat(3, axis=-1)
    grey = np.full_like(board, 188)
    difference = scielab.seen_difference(board, grey, cells_per_degree=60 / scielab.CELL_WIDTH)
    inner = difference[60:-60, 60:-60].mean()
    assert (inner < 1.0) == seen_as_grey, inner


def test_colour_blends_at_a_coarser_grain_than_light():
    """Stripes of two screen pixels are seen nearer their mean when they
    differ in hue at one lightness than in lightness at one hue."""
    stripes = (np.arange(120) // 2 % 2 == 0)[None, :, None]
    red_green = np.where(stripes, np.array([190, 80, 80], np.uint8), np.array([60, 150, 60], np.uint8))
    light_dark = np.where(stripes, np.array([150, 150, 150], np.uint8), np.array([60, 60, 60], np.uint8))
    seen = []
    for pattern in (red_green, light_dark):
        picture = np.broadcast_to(pattern, (120, 120, 3))
        mean = scielab.seen_lab(picture, 60)[30:-30, 30:-30].reshape(-1, 3).mean(axis=0)
        seen.append(ciede2000(scielab.seen_lab(picture, 60)[30:-30, 30:-30], mean).mean())
    assert seen[0] < seen[1] / 3


def test_a_screen_draws_each_half_block_as_a_square():
    halves = np.array([[[255, 0, 0], [0, 0, 255]], [[0, 255, 0], [9, 9, 9]]], np.uint8)
    screen = scielab.screen_pixels(halves)
    width = scielab.CELL_WIDTH
    assert screen.shape == (2 * width, 2 * width, 3) and 2 * width == scielab.CELL_HEIGHT
    for row, col in np.ndindex(2, 2):
        block = screen[row * width : (row + 1) * width, col * width : (col + 1) * width]
        assert (block == halves[row, col]).all()
