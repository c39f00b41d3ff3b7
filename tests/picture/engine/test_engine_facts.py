"""The facts the package shares with the engine, taken from the engine's
constants: each held against what the engine itself writes, and against
the tests' own copy of xterm's palette."""

import array

import numpy as np
import pytest

from colour_reference import xterm_rgb as reference_rgb
from zorvane_picture import _engine, engine
from zorvane_picture.cells.blocks import pair_colours
from zorvane_picture.colour.terminal_palette import STANDARD_COLOURS, xterm_rgb

RED, BLUE = (200, 10, 10, 255), (10, 10, 200, 255)
CLEAR = (0, 0, 0, 0)


def keys_of(upper, lower):
    """The keys of a one-cell RGBA picture."""
    pixels = bytes(upper + lower)
    return array.array("i", _engine.keys(pixels, 1, 2, 4, "truecolor", "none", None))


@pytest.mark.parametrize(
    "upper, lower, kind",
    [(RED, BLUE, 0), (RED, CLEAR, 1), (CLEAR, CLEAR, 2)],
    ids=["both shown", "lower transparent", "both transparent"],
)
def test_each_kind_of_cell_is_drawn_with_the_exported_block(upper, lower, kind):
    keys = keys_of(upper, lower)
    text = _engine.encode(keys, 1, 2, None)
    assert text.decode() == engine.BLOCKS[kind] + "\n"
    pairs, _ = _engine.runs(keys, 1, 2)
    assert pair_colours(np.array(pairs[:1], np.int64))[0][0] == kind


def test_a_transparent_pixel_has_the_exported_key():
    assert list(keys_of(CLEAR, RED)) == [engine.TRANSPARENT_KEY, 0xC80A0A]


def test_a_run_pair_holds_its_lower_key_above_key_bits_and_lines_end_with_line_end():
    keys = keys_of(RED, BLUE)
    pairs, _ = _engine.runs(keys, 1, 2)
    assert pairs == [(0x0A0AC8 << engine.KEY_BITS) | 0xC80A0A, engine.LINE_END]
    assert engine.TRANSPARENT_KEY < 1 << engine.KEY_BITS


@pytest.mark.parametrize("number", [0, 1, 8, 12, 15, 16, 17, 59, 231, 232, 244, 255])
def test_the_exported_palette_is_xterms(number):
    assert xterm_rgb(number) == reference_rgb(number)
    assert tuple(_engine.XTERM_COLOURS[3 * number : 3 * number + 3]) == reference_rgb(number)


def test_the_whole_exported_palette_is_xterms():
    assert len(_engine.XTERM_COLOURS) == 3 * 256
    assert [xterm_rgb(number) for number in range(256)] == [reference_rgb(number) for number in range(256)]
    assert STANDARD_COLOURS == tuple(reference_rgb(number) for number in range(16))
