"""The Rich demo in a real terminal: tmux runs them in a detached window of a
fixed size, and the pane's cells are read back with their colours."""

import sys
from functools import cache

import numpy as np
import pytest
from PIL import Image

from colour_reference import distances
from terminal_cells import EXAMPLES, PICTURE, expected_lines, half_blocks, picture_lines
from zorvane_picture import prepare


@pytest.fixture(scope="module")
def demo_pane(terminal):
    return terminal([sys.executable, str(EXAMPLES / "demo.py")], columns=100, lines=50)


def test_demo_draws_the_bundled_picture_with_its_exact_colours(demo_pane):
    shown = picture_lines(demo_pane)
    picture = Image.open(PICTURE)
    assert [len(line) for line in shown] == [picture.width] * (picture.height // 2)
    assert shown == expected_lines(picture)
    assert "landscape.png" in demo_pane


@pytest.mark.parametrize(
    "line, column, lower, upper",
    [
        (6, 60, (255, 214, 64), (255, 214, 64)),  # inside the sun
        (15, 70, (86, 160, 64), (250, 170, 110)),  # meadow under the last sky row
        (0, 0, (32, 42, 93), (24, 38, 92)),  # the top two sky rows
        (18, 20, (110, 66, 40), (110, 66, 40)),  # the door
    ],
)
def test_known_places_of_the_demo_picture(demo_pane, line, column, lower, upper):
    assert picture_lines(demo_pane)[line][column] == (lower, upper)


def test_the_demo_shrinks_the_picture_to_a_narrow_window(terminal):
    shown = picture_lines(terminal([sys.executable, EXAMPLES / "demo.py"], columns=40, lines=60))
    assert [len(line) for line in shown] == [40] * 12
    # Every cell carries a 24-bit colour in both halves.
    assert all(fg and bg and len(fg) == len(bg) == 3 for line in shown for fg, bg in line)


@cache
def _nearest(rgb, numbers):
    found = distances(tuple((channel >> 2) * 4 + 1.5 for channel in rgb), numbers)
    return min(found, key=found.get)


PALETTES = [("256", "palette", range(16, 256)), ("16", "standard", range(16))]


@pytest.mark.parametrize("colours, kind, numbers", PALETTES)
def test_undithered_each_pixel_is_the_nearest_colour_of_the_terminals_palette(terminal, colours, kind, numbers):
    argv = [sys.executable, "-m", "zorvane_picture", "--dither", "none", PICTURE]
    shown = half_blocks(terminal(argv, columns=100, lines=30, colours=colours))[:24]
    pixels = np.asarray(Image.open(PICTURE).convert("RGB"))
    expected = [
        [tuple((kind, _nearest(tuple(int(c) for c in pixels[y + half, x]), numbers)) for half in (0, 1))
         for x in range(pixels.shape[1])]
        for y in range(0, 48, 2)
    ]  # fmt: skip
    assert shown == expected


@pytest.mark.parametrize("colours, kind, numbers", PALETTES)
@pytest.mark.parametrize("command", [[sys.executable, EXAMPLES / "demo.py"], [sys.executable, "-m", "zorvane_picture"]])
def test_without_colorterm_a_still_is_drawn_in_the_terminals_palette_as_prepare_draws_it(
    terminal, command, colours, kind, numbers
):
    # The demo (through Rich) and the viewer draw what prepare() makes of the
    # picture by default in that palette, its default dither included, cell
    # for cell.
    argv = command + ([PICTURE] if command[-1] == "zorvane_picture" else [])
    shown = half_blocks(terminal(argv, columns=100, lines=30, colours=colours))[:24]
    keys = prepare(PICTURE, 80, 24, color_system=colours).keys
    expected = [[((kind, int(keys[y, x])), (kind, int(keys[y + 1, x]))) for x in range(80)] for y in range(0, 48, 2)]
    assert shown == expected
    assert {number for line in shown for cell in line for _, number in cell} <= set(numbers)
