"""Pixels drawn with a picture's own chosen colours (keys_within, the
`colors` option): the cap holds in every system and dither, the dithers
are the engine's own (error diffusion in linear light), and the colours
are checked before a pixel is read."""

import array

import numpy as np
import pytest

from zorvane_picture import _engine
from zorvane_picture.engine import TRANSPARENT_KEY


def linear(level):
    c = level / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def photo_pixels(width=64, height=48, seed=3):
    """RGB pixels with smooth gradients and noise, as bytes."""
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([x * 4, y * 5, (x + y) * 2], axis=-1) + np.random.default_rng(seed).integers(0, 24, (height, width, 3))
    return np.clip(rgb, 0, 255).astype(np.uint8).tobytes()


def keys_within(pixels, width, height, channels, system, dither, colours, background=None):
    chosen = array.array("i", colours).tobytes()
    data = _engine.keys_within(pixels, width, height, channels, system, dither, background, chosen)
    return np.frombuffer(data, np.int32)


CHOSEN = {"truecolor": [0x102030, 0xC83232, 0x32C850, 0xF0F0F0], "256": [16, 52, 196, 231, 244], "16": [0, 4, 9, 15]}


@pytest.mark.parametrize("system", ["truecolor", "256", "16"])
@pytest.mark.parametrize("dither", ["none", "ordered", "diffusion"])
def test_only_the_chosen_colours_are_drawn(system, dither):
    keys = keys_within(photo_pixels(), 64, 48, 3, system, dither, CHOSEN[system])
    assert set(keys.tolist()) <= set(CHOSEN[system])
    assert len(set(keys.tolist())) > 1


@pytest.mark.parametrize("dither, exact", [("none", True), ("ordered", False), ("diffusion", True)])
def test_transparent_pixels_stay_transparent(dither, exact):
    pixels = bytes([200, 10, 10, 255, 0, 0, 0, 0] * 8)
    keys = keys_within(pixels, 4, 4, 4, "truecolor", dither, [0xC80A0A, 0x000000]).tolist()
    assert keys[1::2] == [TRANSPARENT_KEY] * 8
    assert set(keys[0::2]) == {0xC80A0A} if exact else set(keys[0::2]) <= {0xC80A0A, 0x000000}


@pytest.mark.parametrize("level", [64, 128, 188, 230])
def test_diffusion_over_chosen_colours_keeps_the_light_in_linear_light(level):
    # Black and white diffused over a flat grey: the share of white is the
    # grey's light (0.22 for sRGB 128), not its sRGB level (0.50).
    keys = keys_within(bytes([level]) * (64 * 64), 64, 64, 1, "truecolor", "diffusion", [0x000000, 0xFFFFFF])
    assert (keys == 0xFFFFFF).mean() == pytest.approx(linear(level), abs=0.01)


def test_diffusion_over_the_whole_palette_chosen_is_the_fixed_systems_own():
    pixels = photo_pixels()
    fixed = np.frombuffer(_engine.keys(pixels, 64, 48, 3, "16", "diffusion", None), np.int32)
    assert np.array_equal(keys_within(pixels, 64, 48, 3, "16", "diffusion", range(16)), fixed)


def test_the_ordered_dither_spreads_between_the_chosen_colours():
    # A grey halfway between two chosen greys is drawn with both, about evenly.
    keys = keys_within(bytes([128]) * (64 * 64), 64, 64, 1, "truecolor", "ordered", [0x606060, 0xA0A0A0])
    assert 0.3 < (keys == 0xA0A0A0).mean() < 0.7
    nearest = keys_within(bytes([128]) * (64 * 64), 64, 64, 1, "truecolor", "none", [0x606060, 0xA0A0A0])
    assert len(set(nearest.tolist())) == 1


@pytest.mark.parametrize(
    "system, colours, message",
    [
        ("truecolor", [], "colours must be 1 to 256 int32 keys, not 0 bytes"),
        ("truecolor", list(range(257)), "colours must be 1 to 256 int32 keys, not 1028 bytes"),
        ("truecolor", [0x1000000], "colours must be colours of the system, not 16777216"),
        ("truecolor", [-1], "colours must be colours of the system, not -1"),
        ("256", [15], "colours must be colours of the system, not 15"),
        ("16", [16], "colours must be colours of the system, not 16"),
    ],
)
def test_the_colours_are_checked(system, colours, message):
    with pytest.raises(ValueError, match=message):
        keys_within(bytes(3 * 4), 2, 2, 3, system, "none", colours)


@pytest.mark.parametrize(
    "colours, error, message",
    [(b"\0\0\0", ValueError, "not 3 bytes"), ("text", TypeError, "colours"), (None, TypeError, "colours")],
)
def test_the_colours_must_be_int32_keys(colours, error, message):
    with pytest.raises(error, match=message):
        _engine.keys_within(bytes(12), 2, 2, 3, "truecolor", "none", None, colours)
