"""A picture's size in pixels when it is drawn with its own pixels, and the
cells it then covers.

Sizes asked for are cells, as in half blocks: a picture fitted to `width`
cells by `height` lines is at most width x cell width pixels across and
height x cell height down, keeping its shape; with neither it fits the space
given, enlarged only with upscale. It never covers more than the terminal.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, NamedTuple

from ..pipeline.fit import asked_within, refuse_too_large, scaled_size
from ..request import Request

if TYPE_CHECKING:
    from PIL import Image

#: Pixel rows in a sixel band.
SIXEL_BAND = 6


class Footprint(NamedTuple):
    """The cells a picture of `pixels` (width, height) covers."""

    pixels: tuple[int, int]
    columns: int
    lines: int


def footprint(pixels: tuple[int, int], cell: tuple[int, int]) -> Footprint:
    return Footprint(pixels, math.ceil(pixels[0] / cell[0]), math.ceil(pixels[1] / cell[1]))


def pixel_fit(picture_size: tuple[int, int], request: Request, space: tuple[int, int],
              cell: tuple[int, int], terminal: tuple[int, int] | None = None,
              largest: tuple[int, int] | None = None) -> Footprint:  # fmt: skip
    """The size in pixels of an upright picture of `picture_size` drawn as
    `request` asks in `space` (cells, lines), with cells of `cell` pixels,
    within a terminal of `terminal` cells and lines where given, and never
    larger than `largest` pixels where given: a terminal shows nothing of a
    picture larger than it allows."""
    width, height, own_size_at_most = asked_within(request.width, request.height, space, request.upscale)
    if terminal is not None:
        width = min(width, terminal[0]) if width is not None else None
        height = min(height, terminal[1]) if height is not None else None
        if width is None:
            width = terminal[0]
        if height is None:
            height = terminal[1]
    widest = [width * cell[0]] if width is not None else []
    tallest = [height * cell[1]] if height is not None else []
    if largest is not None:
        # Sixel is drawn in bands of six pixel rows: a last band cut short
        # still counts whole.
        widest.append(largest[0])
        tallest.append(max(SIXEL_BAND, largest[1] - largest[1] % SIXEL_BAND))
    fitted = footprint(scaled_size(picture_size, widest, tallest, own_size_at_most), cell)
    refuse_too_large(picture_size, fitted.columns, fitted.lines)
    return fitted


def on_whole_cells(picture: Image.Image, fitted: Footprint, cell: tuple[int, int]) -> Image.Image:
    """`picture` (8-bit L, LA, RGB or RGBA, at fitted.pixels) on a canvas of
    its whole cells, transparent around it, so that a terminal that sizes a
    picture in cells shows its pixels as they are: RGB, or RGBA where it has
    transparency or a margin."""
    size = (fitted.columns * cell[0], fitted.lines * cell[1])
    has_alpha = picture.mode in ("LA", "RGBA")
    picture = picture.convert("RGBA" if has_alpha else "RGB") if picture.mode not in ("RGB", "RGBA") else picture
    if picture.size == size:
        return picture
    from PIL import Image

    canvas = Image.new("RGBA", size, (0, 0, 0, 0))
    canvas.paste(picture.convert("RGBA"), (0, 0))
    return canvas
