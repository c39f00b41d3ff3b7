"""From a picture to the module's inputs: palette indices and colour texts.

A terminal cell shows two pixels, one above the other, so a picture fitted to
`width` cells by `height` lines is `width` pixels wide and `2 * height` pixels
tall. Pictures with few colours keep them exactly; others are quantised.
"""

from __future__ import annotations

import io
import os
import shutil
from dataclasses import dataclass
from typing import IO, Literal, Union, cast

import numpy as np
import numpy.typing as npt
from PIL import Image, ImageColor, UnidentifiedImageError

#: The palette text of a transparent pixel: the terminal's own colour shows.
TRANSPARENT = "default"
#: Largest size, in cells either way, that a picture is fitted to.
MAX_CELLS = 10_000
#: Alpha below this is transparent: half blocks cannot show partial cover.
ALPHA_THRESHOLD = 128

Quantizer = Literal["fastoctree", "mediancut"]
RGB = tuple[int, int, int]
Source = Union[str, "os.PathLike[str]", IO[bytes], Image.Image, npt.NDArray[np.uint8]]

_QUANTIZERS = {"fastoctree": Image.Quantize.FASTOCTREE, "mediancut": Image.Quantize.MEDIANCUT}

# What Pillow raises for a file it cannot open or decode: plugins report
# broken data as SyntaxError, EOFError or ValueError as well as OSError.
_UNREADABLE = (OSError, SyntaxError, EOFError, ValueError, Image.DecompressionBombError)


class PictureError(Exception):
    """A picture that cannot be shown; the message is meant for the user."""


@dataclass(frozen=True, eq=False)
class Prepared:
    """A picture ready for the module: `indices` (an even number of rows of
    int64 palette indices) and `palette` ("#rrggbb" texts, or "default" for
    transparent pixels and the padding under an odd last row)."""

    indices: npt.NDArray[np.int64]
    palette: list[str]

    @property
    def width(self) -> int:
        """Cells across."""
        return int(self.indices.shape[1])

    @property
    def lines(self) -> int:
        """Text lines down: two pixel rows each."""
        return int(self.indices.shape[0]) // 2


def parse_colour(text: str) -> RGB:
    """An (r, g, b) triple from a colour text Pillow knows ("navy", "#102030",
    "rgb(1,2,3)"), or ValueError."""
    try:
        colour = ImageColor.getrgb(text)
    except ValueError:
        raise ValueError(f"not a colour: {text!r}") from None
    return colour[0], colour[1], colour[2]


def open_picture(source: Source) -> Image.Image:
    """The picture `source` names, decoded: a path, a binary file, a Pillow
    image or an (H, W, 3|4) uint8 array. Raises PictureError for anything
    that is not a picture, or an empty one."""
    if isinstance(source, Image.Image):
        picture = source
    elif isinstance(source, np.ndarray):
        picture = _from_array(source)
    else:
        picture = _from_file(source)
    if picture.width == 0 or picture.height == 0:
        raise PictureError(f"{_name(source)}: the picture is empty")
    return picture


def _name(source: object) -> str:
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
    return getattr(source, "name", None) or type(source).__name__


def _from_array(array: npt.NDArray[np.uint8]) -> Image.Image:
    if array.dtype != np.uint8 or array.ndim != 3 or array.shape[2] not in (3, 4):
        raise PictureError(f"an array picture must be (height, width, 3 or 4) uint8, not {array.shape} {array.dtype}")
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise PictureError("array: the picture is empty")
    return Image.fromarray(np.ascontiguousarray(array), "RGB" if array.shape[2] == 3 else "RGBA")


def _from_file(source: Union[str, "os.PathLike[str]", IO[bytes]]) -> Image.Image:
    name = _name(source)
    try:
        picture = Image.open(source)
        picture.load()
    except FileNotFoundError:
        raise PictureError(f"{name}: no such file") from None
    except IsADirectoryError:
        raise PictureError(f"{name}: is a directory, not a picture") from None
    except PermissionError:
        raise PictureError(f"{name}: permission denied") from None
    except UnidentifiedImageError:
        raise PictureError(f"{name}: not a picture Pillow can read") from None
    except _UNREADABLE as error:
        # Kept to one line whatever the decoder said.
        detail = " ".join(str(error).split()) or type(error).__name__
        raise PictureError(f"{name}: cannot read the picture ({detail})") from None
    return picture


def read_stdin_picture(stream: IO[bytes]) -> Image.Image:
    """A picture read whole from a binary stream that cannot seek (stdin)."""
    data = io.BytesIO(stream.read())
    data.name = "<stdin>"
    return open_picture(data)


def fitted_size(picture_size: tuple[int, int], width: int | None = None, height: int | None = None) -> tuple[int, int]:
    """(columns, pixel rows) of a picture of `picture_size` pixels scaled to
    fit `width` cells and `height` lines, keeping its shape. With neither,
    the terminal's size, less a line for the prompt that follows."""
    for name, value in (("width", width), ("height", height)):
        if value is not None and not 1 <= value <= MAX_CELLS:
            raise ValueError(f"{name} must be between 1 and {MAX_CELLS} cells, not {value}")
    if width is None and height is None:
        terminal = shutil.get_terminal_size()
        width, height = max(1, terminal.columns), max(1, terminal.lines - 1)
    pixels_wide, pixels_tall = picture_size
    scales = []
    if width is not None:
        scales.append(width / pixels_wide)
    if height is not None:
        scales.append(2 * height / pixels_tall)
    scale = min(scales)
    columns = max(1, round(pixels_wide * scale))
    rows = max(1, round(pixels_tall * scale))
    # Given one side, the other follows the shape and may come out absurd.
    if columns > MAX_CELLS or rows > 2 * MAX_CELLS:
        raise ValueError(
            f"a {pixels_wide}x{pixels_tall} picture fitted to that size would be {columns} cells wide and "
            f"{(rows + 1) // 2} lines tall; at most {MAX_CELLS} either way"
        )
    return columns, rows


def resize(picture: Image.Image, size: tuple[int, int]) -> Image.Image:
    """`picture` at `size`: averaged when shrinking, nearest neighbour when
    enlarging so flat colours stay exact."""
    if picture.size == size:
        return picture
    if size[0] < picture.width or size[1] < picture.height:
        # reducing_gap shrinks by whole factors first: several times faster,
        # and the last LANCZOS step keeps the quality.
        return picture.resize(size, Image.Resampling.LANCZOS, reducing_gap=2.0)
    return picture.resize(size, Image.Resampling.NEAREST)


def _rgb_and_mask(picture: Image.Image, background: RGB | None) -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.bool_] | None]:
    """The picture's pixels as (H, W, 3) and where they are transparent."""
    has_alpha = picture.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in picture.info
    if not has_alpha:
        return np.asarray(picture.convert("RGB")), None
    rgba = np.asarray(picture.convert("RGBA"))
    if background is not None:
        alpha = rgba[..., 3:].astype(np.uint16)
        blended = (rgba[..., :3] * alpha + np.array(background, np.uint16) * (255 - alpha) + 127) // 255
        return blended.astype(np.uint8), None
    mask = rgba[..., 3] < ALPHA_THRESHOLD
    rgb = rgba[..., :3]
    if mask.any():
        rgb = rgb.copy()
        # Hidden pixels take a visible one's colour so they add none to the palette.
        opaque = rgb[~mask]
        rgb[mask] = opaque[0] if len(opaque) else 0
    return rgb, mask if mask.any() else None


def _pack(rgb: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint32]:
    packed = (rgb[..., 0].astype(np.uint32) << 16) | (rgb[..., 1].astype(np.uint32) << 8) | rgb[..., 2]
    return packed.astype(np.uint32, copy=False)


def _hex_texts(packed: npt.NDArray[np.uint32]) -> list[str]:
    return ["#%06x" % value for value in packed.tolist()]


def _palette_indices(
    rgb: npt.NDArray[np.uint8], colors: int, quantizer: Quantizer, dither: bool
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.uint32]]:
    """Indices into a palette of packed 0xRRGGBB colours: the picture's own
    colours when it has at most `colors`, else a quantised palette."""
    picture = Image.fromarray(rgb, "RGB")
    found = picture.getcolors(colors)
    if found is not None:
        pixels = cast(list[tuple[int, tuple[int, int, int]]], found)
        palette = np.sort(np.fromiter(((r << 16) | (g << 8) | b for _, (r, g, b) in pixels), np.uint32, len(found)))
        return np.searchsorted(palette, _pack(rgb)).astype(np.int64), palette
    quantised = picture.quantize(colors, method=_QUANTIZERS[quantizer], dither=Image.Dither.NONE)
    if dither:
        # quantize() dithers only while mapping onto a given palette.
        quantised = picture.quantize(palette=quantised, dither=Image.Dither.FLOYDSTEINBERG)
    entries = np.asarray(quantised.getpalette() or [], np.uint32).reshape(-1, 3)
    return np.asarray(quantised, np.int64), _pack(entries.astype(np.uint8))


def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    colors: int = 256,
    quantizer: Quantizer = "fastoctree",
    dither: bool = False,
    background: RGB | str | None = None,
) -> Prepared:
    """A picture as the module's inputs, fitted to `width` cells and `height`
    lines (a cell is one pixel wide and two tall), keeping its shape; with
    neither, within the terminal.

    `source` is a path, a binary file, a Pillow image or an (H, W, 3|4) uint8
    array. A picture with at most `colors` colours keeps them exactly; others
    are quantised by `quantizer` ("fastoctree" or "mediancut"), with
    Floyd-Steinberg dithering when `dither` is true. Transparent pixels show
    the terminal's background, or are blended over `background` when given.
    An odd last row is drawn over a transparent padding row, never stretched.

    Raises PictureError for a source that is not a picture or an empty one,
    ValueError for an impossible size, colour count or background.
    """
    if not 1 <= colors <= 256:
        raise ValueError(f"colors must be between 1 and 256, not {colors}")
    if quantizer not in _QUANTIZERS:
        raise ValueError(f"quantizer must be one of {sorted(_QUANTIZERS)}, not {quantizer!r}")
    if isinstance(background, str):
        background = parse_colour(background)
    picture = open_picture(source)
    fitted = resize(picture, fitted_size(picture.size, width, height))
    return prepare_fitted(fitted, colors=colors, quantizer=quantizer, dither=dither, background=background)


def prepare_fitted(
    picture: Image.Image,
    *,
    colors: int = 256,
    quantizer: Quantizer = "fastoctree",
    dither: bool = False,
    background: RGB | None = None,
) -> Prepared:
    """Like prepare() for a picture already at its final size in pixels."""
    rgb, transparent = _rgb_and_mask(picture, background)
    indices, packed = _palette_indices(rgb, colors, quantizer, dither)
    return _finish(indices, _hex_texts(packed), transparent)


def _finish(
    indices: npt.NDArray[np.int64], palette: list[str], transparent: npt.NDArray[np.bool_] | None
) -> Prepared:
    odd = indices.shape[0] % 2 == 1
    if transparent is not None or odd:
        clear = len(palette)
        palette = [*palette, TRANSPARENT]
        if transparent is not None:
            indices[transparent] = clear
        if odd:
            indices = np.vstack([indices, np.full((1, indices.shape[1]), clear, np.int64)])
    return Prepared(indices, palette)
