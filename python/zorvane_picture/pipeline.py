"""The one way from a picture to cells: open, orient, fit, resample, colour.

prepare(), `Picture`, the viewer and animations all come through here, so a
picture looks the same whichever way it is drawn.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal, NamedTuple, overload

from PIL import Image

from .colour import Colouring
from .colour_profile import ToSrgb
from .fit import TooLarge, decode_smaller, fitted_size
from .options import RGB, ColorSystem, Dither, Quantizer, Resample
from .pixels import shown_pixels
from .prepared import Prepared
from .request import Request
from .source import Source, name_of, opened, orientation, reading, upright_size
from .terminal.size import terminal_space

if TYPE_CHECKING:
    from .protocols import Protocol
    from .protocols.images import PixelPicture


class Layout(NamedTuple):
    """What fitting needs to know of a picture, read without decoding it:
    its size as stored, the turn that shows it upright, and its name."""

    size: tuple[int, int]
    turn: Image.Transpose | None
    name: str

    @classmethod
    def of(cls, picture: Image.Image | Layout) -> Layout:
        """The layout of an opened picture; a layout is its own."""
        if isinstance(picture, Layout):
            return picture
        return cls(picture.size, orientation(picture), name_of(picture))

    @property
    def upright(self) -> tuple[int, int]:
        """Its size once turned upright."""
        return upright_size(self.size, self.turn)


class Fitting:
    """Where one picture (or each frame of one animation) ends up: its size
    in pixels, upright, and how its pixels become keys."""

    def __init__(self, layout: Layout, size: tuple[int, int], request: Request, animated: bool = False) -> None:
        self.turn = layout.turn
        self.size = size
        self.options = request.options
        self.colouring = Colouring(request.options, request.color_system, animated)
        self.name = layout.name
        self._to_srgb = ToSrgb()

    def pixels(self, frame: Image.Image) -> Image.Image:
        """One frame (or the still picture) decoded, resized, turned upright
        and converted to sRGB: 8-bit L, LA, RGB or RGBA at `size`."""
        stored_size = upright_size(self.size, self.turn)
        with reading(self.name):
            decode_smaller(frame, stored_size)
            pixels = shown_pixels(frame, stored_size, self.options.resample)
            pixels = self._to_srgb(pixels, frame.info.get("icc_profile"))
        if self.turn is not None:
            pixels = pixels.transpose(self.turn)
        return pixels

    def prepared(self, frame: Image.Image) -> Prepared:
        """One frame (or the still picture) as pixels(), coloured: ready to
        draw in half blocks."""
        return Prepared(self.colouring.keys(self.pixels(frame)), self.colouring.system)


def fitted(picture: Image.Image | Layout, request: Request, space: tuple[int, int],
           cell: tuple[int, int] | None = None) -> tuple[int, int]:  # fmt: skip
    """The size in pixels, upright, that `request` gives an opened picture
    in `space` (cells, lines) on cells of `cell` pixels where known: see
    fitted_size()."""
    layout = Layout.of(picture)
    try:
        return fitted_size(layout.upright, request.width, request.height,
                           upscale=request.upscale, space=space, cell=cell)  # fmt: skip
    except TooLarge as error:
        raise TooLarge(f"{layout.name}: {error}") from None


def fit(picture: Image.Image | Layout, request: Request, space: tuple[int, int], animated: bool = False,
        cell: tuple[int, int] | None = None) -> Fitting:  # fmt: skip
    """The fitting of an opened picture as `request` asks, within `space`
    (cells, lines) where it asks for no size, on cells of `cell` pixels
    where known; an animation is dithered so that it holds still from frame
    to frame."""
    layout = Layout.of(picture)
    return Fitting(layout, fitted(layout, request, space, cell), request, animated)


@overload
def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    colors: int | None = None,
    quantizer: Quantizer = "fastoctree",
    dither: Dither | bool = "auto",
    resample: Resample = "auto",
    background: RGB | str | None = None,
    upscale: bool = False,
    protocol: Literal["half", "h"] = "half",
) -> Prepared: ...


@overload
def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    colors: int | None = None,
    quantizer: Quantizer = "fastoctree",
    dither: Dither | bool = "auto",
    resample: Resample = "auto",
    background: RGB | str | None = None,
    upscale: bool = False,
    protocol: Protocol | str,
) -> Prepared | PixelPicture: ...


def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    colors: int | None = None,
    quantizer: Quantizer = "fastoctree",
    dither: Dither | bool = "auto",
    resample: Resample = "auto",
    background: RGB | str | None = None,
    upscale: bool = False,
    protocol: Protocol | str = "half",
) -> Prepared | PixelPicture:
    """A still picture ready to draw, fitted to `width` cells and `height`
    lines (a cell is one pixel wide and two tall), keeping its shape. With
    neither, it fits the terminal (less a line), enlarged only with `upscale`.

    `source` is a path, a binary file, a Pillow image, or an array: (H, W)
    or (H, W, 1|3|4) of uint8, uint16, bool, or floats in 0-1, in either
    byte order. A path's file is closed before this returns; an image or a
    file passed in is left as it was (an image shows its current frame).
    The picture is turned upright by its EXIF orientation and converted to
    sRGB from the colour profile its file embeds; a file of several images
    that is not an animation gives its first, an animation its first frame.
    In `color_system` "truecolor" every cell shows the resized picture's own
    colours; in "256" and "16" each is drawn with the terminal's palette,
    dithered by default (see Options for `colors`, `quantizer`, `dither`,
    `resample` and `background`).

    With a picture `protocol` ("kitty", "iterm2", "sixel", or "auto": the
    one of the terminal on standard output, if any) the picture is made
    with its own pixels for that protocol instead: a PixelPicture, its size
    in cells the same as in half blocks, each cell the terminal's cell of
    pixels (learnt once from the terminal); "half", the default, and "auto"
    where the terminal shows no pictures give a Prepared picture.

    Raises PictureError for a source that is not a picture, an empty one,
    or a file that only running a program decodes (EPS), TypeError for a
    source of the wrong type, ValueError for an impossible size or option.
    """
    request = Request.of(width, height, color_system=color_system, colors=colors, quantizer=quantizer,
                         dither=dither, resample=resample, background=background, upscale=upscale,
                         protocol=protocol)  # fmt: skip
    if request.protocol != "half":
        from .protocols.images import pixel_picture
        from .terminal.detect import graphics_for

        graphics = graphics_for(request.protocol, 1)
        if graphics.protocol != "half":
            with opened(source) as picture:
                return pixel_picture(picture, request, graphics, terminal_space())
    with opened(source) as picture:
        return fit(picture, request, terminal_space()).prepared(picture)
