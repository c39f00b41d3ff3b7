"""The one way from a picture to cells: open, orient, fit, resample, colour.

prepare(), `Picture`, the viewer and animations all come through here, so a
picture looks the same whichever way it is drawn.
"""

from __future__ import annotations

from typing import NamedTuple

from PIL import Image

from ..cells.prepared import Prepared
from ..colour.colouring import Colouring
from ..engine import Pixels
from ..input.source import name_of, reading
from ..request import Request
from .colour_profile import ToSrgb
from .fit import TooLarge, fitted_size
from .orientation import orientation, upright_size
from .resample import decode_smaller, shown_pixels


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

    def coloured(self, frame: Image.Image) -> Prepared:
        """One frame (or the still picture) as pixels(), then coloured: its
        keys, ready to draw in half blocks."""
        return self.coloured_pixels(self.pixels(frame))

    def coloured_pixels(self, pixels: Image.Image | Pixels) -> Prepared:
        """Pixels as pixels() makes them (a video's decoder makes them so
        itself: upright, at `size`, sRGB), coloured."""
        return Prepared(self.colouring.keys(pixels), self.colouring.system)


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
