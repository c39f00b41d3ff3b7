"""The engine's sixel images against a plain decoder and band writer
(sixel_reference.py): every visible pixel painted once, by the register of
its colour cell, hidden pixels left alone, and the bands written exactly as
the reference writes them from those registers; the same bytes on any
number of threads."""

from __future__ import annotations

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import sixel_reference as reference
from child_python import run_python
from test_engine import backgrounds, pictures
from zorvane_picture import _engine

ALPHA_THRESHOLD = 128


def shown_colours(data, width, height, channels, background):
    """Each pixel's colour as drawn (blended over `background`), or None
    where the terminal's background shows."""
    pixels = np.frombuffer(data, np.uint8).reshape(height, width, channels).astype(np.int64)
    colour = np.repeat(pixels[..., :1], 3, axis=-1) if channels <= 2 else pixels[..., :3]
    alpha = pixels[..., -1] if channels in (2, 4) else np.full((height, width), 255)
    if background is not None:
        under = np.array(background)
        colour = (colour * alpha[..., None] + under * (255 - alpha[..., None]) + 127) // 255
        alpha = np.full((height, width), 255)
    return [
        [tuple(colour[y, x]) if alpha[y, x] >= ALPHA_THRESHOLD else None for x in range(width)] for y in range(height)
    ]


def cell_of(colour):
    return tuple(channel >> 3 for channel in colour)


@settings(max_examples=300, deadline=None)
@given(pictures(most_pixels=160), st.sampled_from([2, 3, 16, 256]), backgrounds)
def test_each_visible_pixel_is_painted_once_and_the_bands_are_written_as_the_reference_writes_them(
    picture, colours, background
):
    data, width, height, channels = picture
    image = _engine.sixel(data, width, height, channels, colours, background)
    decoded = reference.decode(image)
    assert (decoded.width, decoded.height, decoded.painted_twice) == (width, height, 0)
    shown = shown_colours(data, width, height, channels, background)
    hides = channels in (2, 4) and background is None
    assert len(decoded.colours) <= (min(colours, 255) if hides else colours)
    cells: dict[tuple[int, ...], set[int]] = {}
    for y in range(height):
        for x in range(width):
            register = decoded.registers[y][x]
            assert (register is None) == (shown[y][x] is None), (x, y)
            if register is not None:
                cells.setdefault(cell_of(shown[y][x]), set()).add(register)
    # One register per colour cell, and each register used.
    assert all(len(registers) == 1 for registers in cells.values())
    assert set().union(*cells.values()) == set(decoded.colours)
    assert image == reference.head(decoded) + reference.write_bands(decoded) + reference.TERMINATOR


@settings(max_examples=100, deadline=None)
@given(pictures(most_pixels=120), backgrounds)
def test_a_picture_with_no_more_cells_than_registers_gets_each_cells_mean(picture, background):
    # Every pixel is sampled in so small a picture: a cell's register is
    # the mean of its pixels, rounded to the percent a register says.
    data, width, height, channels = picture
    decoded = reference.decode(_engine.sixel(data, width, height, channels, 256, background))
    shown = shown_colours(data, width, height, channels, background)
    by_cell: dict[tuple[int, ...], list[tuple[int, ...]]] = {}
    for row in shown:
        for colour in row:
            if colour is not None:
                by_cell.setdefault(cell_of(colour), []).append(colour)
    for y in range(height):
        for x in range(width):
            if shown[y][x] is None:
                continue
            members = np.array(by_cell[cell_of(shown[y][x])], np.float64)
            percents = tuple(int(np.floor(v * 100 / 255 + 0.5)) for v in members.mean(axis=0))
            assert decoded.colours[decoded.registers[y][x]] == percents


def test_with_hidden_pixels_one_register_is_left_for_them():
    # 32 x 9 opaque pixels in distinct colour cells, and a hidden row.
    reds, greens = np.meshgrid(np.arange(32) * 8, np.arange(9) * 24)
    pixels = np.stack([reds, greens, np.full_like(reds, 100), np.full_like(reds, 255)], axis=-1)
    pixels = np.concatenate([pixels, np.zeros((1, 32, 4), np.int64)]).astype(np.uint8)
    decoded = reference.decode(_engine.sixel(pixels.tobytes(), 32, 10, 4, 256, None))
    assert len(decoded.colours) == 255
    assert decoded.registers[9] == [None] * 32
    assert all(register is not None for row in decoded.registers[:9] for register in row)
    # Without hidden pixels all 256 are used.
    opaque = reference.decode(_engine.sixel(pixels[:9, :, :3].tobytes(), 32, 9, 3, 256, None))
    assert len(opaque.colours) == 256


def test_a_large_photo_like_picture_is_written_as_the_reference_writes_it():
    # Smooth colours with noise: many registers, short runs, gaps, and a
    # short last band; large enough for the pool and the sampled histogram.
    rng = np.random.default_rng(3)
    height, width = 1201, 640
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([x * 255 // width, y * 255 // height, (x + y) % 256], axis=-1)
    pixels = np.clip(base + rng.integers(-12, 13, base.shape), 0, 255).astype(np.uint8)
    alpha = np.where((x - 320) ** 2 + (y - 600) ** 2 < 150**2, 0, 255).astype(np.uint8)
    data = np.concatenate([pixels, alpha[..., None]], axis=-1).tobytes()
    image = _engine.sixel(data, width, height, 4, 256, None)
    decoded = reference.decode(image)
    assert decoded.painted_twice == 0 and len(decoded.colours) == 255
    assert image == reference.head(decoded) + reference.write_bands(decoded) + reference.TERMINATOR


def bright_noisy_picture(width, height, channels):
    """Light colours with noise, in more colour cells than registers; with
    four channels, a hidden disc in the middle."""
    rng = np.random.default_rng(5)
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([160 + x * 95 // width, 160 + y * 95 // height, 200 + (x + y) % 56], axis=-1)
    pixels = np.clip(base + rng.integers(-20, 21, base.shape), 0, 255).astype(np.uint8)
    if channels == 4:
        hidden = (x - width // 2) ** 2 + (y - height // 2) ** 2 < (height // 4) ** 2
        pixels = np.concatenate([pixels, np.where(hidden, 0, 255).astype(np.uint8)[..., None]], axis=-1)
    return pixels


# Past 2**19 pixels the colours are chosen from an even grid of samples, and
# pixels off the grid fall in colour cells that no sample did: they must
# still be drawn near their colour, not as dark specks.
@pytest.mark.parametrize("width, height", [(880, 585), (890, 592), (1300, 900)])
@pytest.mark.parametrize("channels", [3, 4])
def test_pixels_between_the_sampled_ones_are_drawn_near_their_colour(width, height, channels):
    pixels = bright_noisy_picture(width, height, channels)
    decoded = reference.decode(_engine.sixel(pixels.tobytes(), width, height, channels, 256, None))
    registers = np.array([[-1 if r is None else r for r in row] for row in decoded.registers])
    visible = pixels[..., 3] == 255 if channels == 4 else np.full((height, width), True)
    assert np.array_equal(registers >= 0, visible)
    shown = np.array([decoded.rgb(r) if r in decoded.colours else (0, 0, 0) for r in range(256)])[registers]
    apart = np.abs(shown - pixels[..., :3].astype(np.int64)).max(axis=-1)[visible]
    assert apart.max() <= 24, f"{np.count_nonzero(apart > 24)} pixels drawn far from their colour"


SAME_ON_EVERY_THREAD_COUNT = """
import hashlib
import numpy as np
from zorvane_picture import _engine
rng = np.random.default_rng(11)
for height, width, channels in [(1081, 1920, 3), (700, 900, 4), (5, 3000, 2)]:
    pixels = rng.integers(0, 256, (height, width, channels), np.uint8)
    pixels[: height // 2] //= 64  # flat areas with long runs above, noise below
    print(hashlib.sha256(_engine.sixel(pixels.tobytes(), width, height, channels, 256, None)).hexdigest())
"""


def test_the_bytes_are_the_same_whatever_the_number_of_threads():
    digests = {
        threads: run_python(SAME_ON_EVERY_THREAD_COUNT, env={"ZORVANE_NUM_THREADS": str(threads)}).stdout
        for threads in (1, 2, 7)
    }
    assert len(set(digests.values())) == 1 and len(digests[1].split()) == 3, digests


@pytest.mark.parametrize(
    "arguments, message",
    [
        ((b"\0" * 12, 2, 2, 3, 1, None), "colours must be at least 2"),
        ((b"\0" * 12, 2, 2, 3, 257, None), "colours must be at most 256, not 257"),
        ((b"\0" * 11, 2, 2, 3, 16, None), "pixels"),
    ],
)
def test_arguments_are_checked(arguments, message):
    with pytest.raises(ValueError, match=message):
        _engine.sixel(*arguments)


def test_an_empty_picture_draws_nothing():
    image = _engine.sixel(b"\0\0\0\0" * 6, 3, 2, 4, 16, None)
    assert image == reference.INTRODUCER + b'"1;1;3;2' + reference.TERMINATOR
    assert reference.decode(image).registers == [[None] * 3] * 2
