"""Fitting a picture to cells: how many pixels it is drawn at.

A cell is one pixel wide and two tall, so a picture fitted to `width` cells
by `height` lines is `width` pixels wide and up to `2 * height` pixels tall.
Those pixels are square where a cell is twice as tall as wide; where the
terminal tells its cell's size, the rows are fewer or more so that the
picture keeps its shape on the screen. A picture drawn with its own pixels
(protocols/sizes.py) is fitted by the same rule, scaled_size(), on square
pixels.
"""

from __future__ import annotations

from ..errors import PictureError
from ..options import MAX_AREA, MAX_CELLS, cells_of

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
