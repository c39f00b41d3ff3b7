"""The one way from a picture to cells: open, orient, fit, resample, colour.

prepare(), `Picture`, the viewer and animations all come through here, so a
picture looks the same whichever way it is drawn.
"""

from __future__ import annotations

from dataclasses import dataclass

from PIL import Image

from .colour import Colouring
from .colour_profile import ToSrgb
from .fit import decode_smaller, fitted_size
from .options import RGB, ColorSystem, Dither, Options, Quantizer, Resample, color_system_of
from .pixels import shown_pixels
from .prepared import Prepared
from .source import Source, name_of, opened, orientation, reading, upright_size


@dataclass(frozen=True)
class Layout:
    """What fitting needs to know of a picture, read without decoding it:
    its size as stored, the turn that shows it upright, and its name."""

    size: tuple[int, int]
    turn: Image.Transpose | None
    name: str

    @classmethod
    def of(cls, picture: Image.Image) -> Layout:
        return cls(picture.size, orientation(picture), name_of(picture))


class Fitting:
    """Where one picture (or each frame of one animation) ends up: its size
    in pixels, upright, and how its pixels become keys."""

    def __init__(
        self,
        layout: Layout,
        size: tuple[int, int],
        options: Options,
        system: ColorSystem,
        animated: bool = False,
    ) -> None:
        self.turn = layout.turn
        self.size = size
        self.options = options
        self.colouring = Colouring(options, system, animated)
        self.name = layout.name
        self._to_srgb = ToSrgb()

    def prepared(self, frame: Image.Image) -> Prepared:
        """One frame (or the still picture) decoded, resized, turned upright,
        converted to sRGB and coloured."""
        stored_size = upright_size(self.size, self.turn)
        with reading(self.name):
            decode_smaller(frame, stored_size)
            pixels = shown_pixels(frame, stored_size, self.options.resample)
            pixels = self._to_srgb(pixels, frame.info.get("icc_profile"))
        if self.turn is not None:
            pixels = pixels.transpose(self.turn)
        return Prepared(self.colouring.keys(pixels), self.colouring.system)


def fit(
    picture: Image.Image | Layout,
    width: int | None,
    height: int | None,
    options: Options,
    system: ColorSystem,
    *,
    upscale: bool = False,
    space: tuple[int, int] | None = None,
    animated: bool = False,
) -> Fitting:
    """The fitting of an opened picture to `width` cells and `height` lines
    (see fitted_size())."""
    layout = picture if isinstance(picture, Layout) else Layout.of(picture)
    size = fitted_size(upright_size(layout.size, layout.turn), width, height, upscale=upscale, space=space)
    return Fitting(layout, size, options, system, animated)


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
) -> Prepared:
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
    In `color_system` "truecolor" every
    cell shows the resized picture's own colours; in "256" and "16" each is
    mapped to the nearest colour of the terminal's palette (see Options for
    `colors`, `quantizer`, `dither`, `resample` and `background`).

    Raises PictureError for a source that is not a picture, an empty one,
    or a file that only running a program decodes (EPS), TypeError for a
    source of the wrong type, ValueError for an impossible size or option.
    """
    options = Options.of(colors, quantizer, dither, resample, background)
    system = color_system_of(color_system)
    with opened(source) as picture:
        return fit(picture, width, height, options, system, upscale=upscale).prepared(picture)

