"""A decoded frame's pixels at the size they are shown, as 8-bit L, LA, RGB
or RGBA, read as the file means them.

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
from .fit import resize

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
