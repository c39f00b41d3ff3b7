"""prepare(): a still picture ready to draw, in half blocks or with its own
pixels, the function form of what `Picture` draws through Rich."""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal, Unpack, overload

from .cells.prepared import Prepared
from .input.media import opened
from .input.source import Source
from .options import ColorSystem, PictureKeywords, Protocol, spelled_out
from .pipeline.fitting import fit
from .request import Request
from .terminal.size import terminal_space

if TYPE_CHECKING:
    from .protocols.pixel_picture import PixelPicture


@overload
def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    protocol: Literal["half", "h"] = "half",
    **options: Unpack[PictureKeywords],
) -> Prepared: ...


@overload
def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    protocol: Protocol | str,
    **options: Unpack[PictureKeywords],
) -> Prepared | PixelPicture: ...


@spelled_out(after="color_system")
def prepare(
    source: Source,
    width: int | None = None,
    height: int | None = None,
    *,
    color_system: ColorSystem | str = "truecolor",
    protocol: Protocol | str = "half",
    **options: Unpack[PictureKeywords],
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
    colours; in "256" and "16" each is drawn with the terminal's palette
    (see Options for `colors`, `quantizer`, `dither`, `resample` and
    `background`).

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
    request = Request.of(width, height, color_system=color_system, protocol=protocol, **options)
    if request.protocol != "half":
        from .protocols.images import pixel_picture
        from .terminal.detect import graphics_for

        graphics = graphics_for(request.protocol, 1)
        if graphics.protocol != "half":
            with opened(source) as picture:
                return pixel_picture(picture, request, graphics, terminal_space())
    with opened(source) as picture:
        return fit(picture, request, terminal_space()).coloured(picture)
