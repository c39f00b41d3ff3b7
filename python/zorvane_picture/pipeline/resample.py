"""A decoded frame's pixels at the size they are shown, as 8-bit L, LA, RGB
or RGBA, read as the file means them: decoded small where the file allows,
resized (resize()), and made 8-bit.

Modes Pillow resizes poorly or not at all (palettes, 1-bit, premultiplied
alpha, CMYK and the other colour spaces) are made 8-bit first, which adds a
byte or so a pixel at most. Deep pixels (16-bit, 32-bit integers, floating
point) are resized as they are and made 8-bit only then, so that a large
scan never exists widened at its full size: 16- and 32-bit integers are
scaled from 0-65535, floating-point ones taken as 0-1 when none is above 1,
else as 0-255.
"""

from __future__ import annotations

import math
from typing import cast

from PIL import Image

from ..errors import PictureError
from ..input.source import name_of
from ..options import Resample

#: Shrinking first by whole factors (Pillow's reduce(), an area average) to
#: within this factor of the size, then with Lanczos: much faster than
#: Lanczos alone on large pictures, and as faithful to the eye.
REDUCING_GAP = 3.0
#: A large picture (over this many pixels) is reduced closer to its size
#: first: 2.5 times faster from a 1920x1152 photo to 400x240, for a mean
#: CIEDE2000 of 0.04 from Lanczos alone, which the eye cannot tell at the
#: terminal's few pixels; a small one costs little either way and keeps the
#: wider gap.
LARGE_PICTURE = 1_000_000
LARGE_REDUCING_GAP = 2.0
#: Pictures with at most this many colours are pixel art, enlarged with
#: nearest neighbour so that their pixels stay sharp squares.
PIXEL_ART_COLOURS = 64

_FILTERS = {
    "nearest": Image.Resampling.NEAREST,
    "box": Image.Resampling.BOX,
    "bilinear": Image.Resampling.BILINEAR,
    "hamming": Image.Resampling.HAMMING,
    "bicubic": Image.Resampling.BICUBIC,
    "lanczos": Image.Resampling.LANCZOS,
}

#: Floating-point pixels with missing values (NaN) are cleaned this many at
#: a time, so that no more than one copy of the picture is made.
_CLEANED_AT_ONCE = 1 << 20


def has_alpha(picture: Image.Image) -> bool:
    """Whether some pixel of `picture` may be transparent."""
    return picture.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in picture.info


def _is_deep(mode: str) -> bool:
    return mode.startswith("I") or mode == "F"


def resizable(picture: Image.Image) -> Image.Image:
    """`picture` decoded, in a mode that resizes as it should: 8-bit L, LA,
    RGB or RGBA, or its own deep mode."""
    mode = picture.mode
    if mode in ("I;16B", "I;16N"):
        # Pillow resamples only little-endian 16-bit pixels right.
        return picture.convert("I")
    if mode in ("LA", "RGBA") or (mode in ("L", "RGB") and "transparency" not in picture.info) or _is_deep(mode):
        picture.load()
        return picture
    if mode in ("La", "RGBa"):
        # Premultiplied alpha undone, as the resizing of LA and RGBA expects.
        return picture.convert(mode.upper())
    if mode == "1" and not has_alpha(picture):
        return picture.convert("L")
    if mode in ("1", "P", "PA") or has_alpha(picture):
        # Palettes, transparency and 1-bit pixels are expanded by Pillow.
        return picture.convert("RGBA" if has_alpha(picture) else "RGB")
    try:
        return picture.convert("RGB")
    except ValueError:
        raise PictureError(f"{name_of(picture)}: cannot show pictures of mode {mode}") from None


def shown_pixels(picture: Image.Image, size: tuple[int, int], resample: Resample) -> Image.Image:
    """`picture` decoded and resized to `size` (see fit.resize()), as 8-bit
    L, LA, RGB or RGBA."""
    pixels = resizable(picture)
    if pixels.mode == "F":
        return _floats_shown(pixels, size, resample)
    resized = resize(pixels, size, resample)
    if not _is_deep(resized.mode):
        return resized
    # 16-bit modes of either byte order made 32-bit, then 0-65535 scaled to
    # 0-255, rounded; below and above are clipped.
    return resized.convert("I").point(lambda value: value * (255 / 65535) + 0.5).convert("L")


def _floats_shown(picture: Image.Image, size: tuple[int, int], resample: Resample) -> Image.Image:
    # Taken from the whole picture: resized, a 0-1 picture rings past 1.
    lowest, highest = cast("tuple[float, float]", picture.getextrema())
    resized = resize(picture, size, resample)
    if math.isnan(lowest) or math.isnan(highest) or _has_missing_values(resized):
        # Missing values count as 0; resized, each would blot out its
        # neighbours. Only pictures that have them pay for a copy.
        picture = _without_missing_values(picture)
        lowest, highest = cast("tuple[float, float]", picture.getextrema())
        resized = resize(picture, size, resample)
    scale = 255.0 if highest <= 1.0 else 1.0
    return resized.point(lambda value: value * scale + 0.5).convert("L")


def _has_missing_values(picture: Image.Image) -> bool:
    # Pillow's getextrema() passes NaN over: the pixels are looked at.
    import numpy as np

    return bool(np.isnan(np.asarray(picture)).any())


def _without_missing_values(picture: Image.Image) -> Image.Image:
    import numpy as np

    cleaned = Image.new("F", picture.size)
    rows = max(1, _CLEANED_AT_ONCE // picture.width)
    for top in range(0, picture.height, rows):
        box = (0, top, picture.width, min(picture.height, top + rows))
        values = np.nan_to_num(np.asarray(picture.crop(box)), nan=0.0)
        cleaned.paste(Image.fromarray(values), box)
    return cleaned


def is_pixel_art(picture: Image.Image) -> bool:
    """Whether `picture` has so few colours that it is drawn, not photographed."""
    if picture.mode.startswith("I;16"):
        picture = picture.convert("I")  # Pillow counts no 16-bit colours
    return picture.getcolors(PIXEL_ART_COLOURS) is not None


# Filters whose negative lobes ring: next to an opaque edge they dip a
# half-transparent area's alpha below the cut, punching holes in it.
_RINGING = frozenset({Image.Resampling.LANCZOS, Image.Resampling.BICUBIC})


def _filter(picture: Image.Image, size: tuple[int, int], resample: Resample) -> Image.Resampling:
    if resample != "auto":
        return _FILTERS[resample]
    if size[0] < picture.width or size[1] < picture.height or not is_pixel_art(picture):
        return Image.Resampling.LANCZOS
    return Image.Resampling.NEAREST


def resize(picture: Image.Image, size: tuple[int, int], resample: Resample = "auto") -> Image.Image:
    """`picture` at `size`. "auto" shrinks with an area average and Lanczos,
    and enlarges pixel art with nearest neighbour and photos with Lanczos.

    Colours are resized premultiplied by their alpha (Pillow does so), so
    transparent pixels lend no colour to their neighbours; alpha itself is
    resized without ringing (an area average, or bilinear when enlarging),
    so that cutting it at one half leaves no holes in half-transparent areas."""
    if picture.size == size:
        return picture
    shrinking = size[0] < picture.width or size[1] < picture.height
    chosen = _filter(picture, size, resample)
    # Pillow cannot reduce() 16-bit pixels: they are resampled in one step.
    reducible = not picture.mode.startswith("I;16")
    gap = None
    if shrinking and reducible and chosen != Image.Resampling.NEAREST:
        gap = LARGE_REDUCING_GAP if picture.width * picture.height > LARGE_PICTURE else REDUCING_GAP
    resized = picture.resize(size, chosen, reducing_gap=gap)
    if chosen in _RINGING and picture.mode in ("LA", "RGBA"):
        smooth = Image.Resampling.BOX if shrinking else Image.Resampling.BILINEAR
        resized.putalpha(picture.getchannel("A").resize(size, smooth))
    return resized


def decode_smaller(picture: Image.Image, size: tuple[int, int]) -> None:
    """Lets a JPEG decode at the smallest scale still REDUCING_GAP times
    `size` (Pillow's draft): a large photo then never exists in memory at
    full size. Other formats decode whole."""
    if picture.format == "JPEG" and (size[0] < picture.width or size[1] < picture.height):
        picture.draft(None, (int(size[0] * REDUCING_GAP), int(size[1] * REDUCING_GAP)))
