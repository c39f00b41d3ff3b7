"""Fitting a picture to cells, and resizing it to that many pixels.

A cell is one pixel wide and two tall, so a picture fitted to `width` cells
by `height` lines is `width` pixels wide and up to `2 * height` pixels tall.
Those pixels are square where a cell is twice as tall as wide; where the
terminal tells its cell's size, the rows are fewer or more so that the
picture keeps its shape on the screen. A picture drawn with its own pixels
(protocols/sizes.py) is fitted by the same rule, scaled_size(), on square
pixels.
"""

from __future__ import annotations

from PIL import Image

from ..errors import PictureError
from ..options import MAX_AREA, MAX_CELLS, Resample, cells_of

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


class TooLarge(PictureError, ValueError):
    """A picture that, fitted as asked, would be larger than any drawn."""


def fitted_size(
    picture_size: tuple[int, int],
    width: int | None = None,
    height: int | None = None,
    *,
    upscale: bool = False,
    space: tuple[int, int],
    cell: tuple[int, int] | None = None,
) -> tuple[int, int]:
    """(columns, pixel rows) of a picture of `picture_size` pixels scaled to
    fit `width` cells and `height` lines, keeping its shape on cells of
    `cell` pixels (width, height; where unknown, twice as tall as wide). A
    size given is honoured, enlarging when needed. With neither, the picture
    fits `space` (cells, lines: the terminal's, less what else it shows),
    and is enlarged to fill it only with `upscale`. A size that comes out
    larger than any picture is drawn raises TooLarge."""
    width, height, own_size_at_most = asked_within(cells_of("width", width), cells_of("height", height), space, upscale)
    # Pixel rows for each pixel across: one where half a cell is square.
    rows_per_column = 1.0 if cell is None else 2 * cell[0] / cell[1]
    columns, rows = scaled_size(picture_size, [width] if width is not None else [],
                                [2 * height] if height is not None else [], own_size_at_most, rows_per_column)  # fmt: skip
    # Given one side, the other follows the shape and may come out absurd.
    refuse_too_large(picture_size, columns, (rows + 1) // 2)
    return columns, rows


def asked_within(width: int | None, height: int | None, space: tuple[int, int],
                 upscale: bool) -> tuple[int | None, int | None, bool]:  # fmt: skip
    """The cells and lines a picture is fitted to: those asked for, else
    `space`; and whether it is then kept at most its own size (neither
    asked for, nor `upscale`)."""
    if width is None and height is None:
        return max(1, space[0]), max(1, space[1]), not upscale
    return width, height, False


def scaled_size(picture_size: tuple[int, int], widest: list[int], tallest: list[int], own_size_at_most: bool,
                stretch: float = 1.0) -> tuple[int, int]:  # fmt: skip
    """The one fitting rule, in half blocks and in a picture's own pixels:
    `picture_size` scaled as large as fits every bound in `widest` and
    `tallest` (drawn pixels; at least one bound in all), keeping its shape,
    its rows `stretch` times as many (the shape of the cell), and at most
    its own size where asked. Never less than a pixel either way."""
    pixels_wide, pixels_tall = picture_size
    scale = min([bound / pixels_wide for bound in widest] + [bound / (pixels_tall * stretch) for bound in tallest])
    if own_size_at_most:
        scale = min(scale, 1.0)
    return (min([max(1, round(pixels_wide * scale)), *widest]),
            min([max(1, round(pixels_tall * scale * stretch)), *tallest]))  # fmt: skip


def refuse_too_large(picture_size: tuple[int, int], columns: int, lines: int) -> None:
    """Raises TooLarge where a picture of `picture_size` pixels, fitted,
    would cover more cells than any picture drawn."""
    if columns > MAX_CELLS or lines > MAX_CELLS or columns * lines > MAX_AREA:
        raise TooLarge(
            f"a {picture_size[0]}x{picture_size[1]} picture fitted to that size would be {columns} cells wide and "
            f"{lines} lines tall; at most {MAX_CELLS} either way and {MAX_AREA} cells in all"
        )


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
