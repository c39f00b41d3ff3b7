"""One picture in a protocol: its sequence and the cells it covers, and the
same framed so that, written at the start of a line, it takes exactly those
cells and leaves the cursor at the start of the line below."""

from __future__ import annotations

import math

from PIL import Image

from ..options import RGB
from ..pipeline.fitting import Fitting, Layout
from ..request import Request
from ..terminal.detect import Graphics
from ..terminal.sequences import BEL, ST
from ..terminal.tmux import PASSTHROUGH_LIMIT, wrapping
from .iterm2 import iterm2_image
from .kitty import kitty_image, new_image_id
from .pixel_picture import PixelPicture
from .sixel import sixel_image
from .sizes import Footprint, footprint, on_whole_cells, pixel_fit

#: What ends a picture's sequence cut short: ST for kitty's and sixel's,
#: BEL for iTerm2's OSC.
ENDS = {"kitty": ST, "sixel": ST, "iterm2": BEL}


def encoded_image(graphics: Graphics, pixels: Image.Image, background: RGB | None, image_id: int,
                  scale: float = 1.0) -> tuple[bytes, Footprint]:  # fmt: skip
    """The sequence that draws `pixels` (8-bit L, LA, RGB or RGBA) from the
    cursor by `graphics`' protocol, which may leave the cursor anywhere, and
    the cells it covers; kitty's with `image_id`. Through tmux a sixel or
    iTerm2 picture, one sequence, is drawn `scale` times its size, and
    smaller till the sequence is one tmux passes: the footprint's pixels
    tell the size drawn."""
    while True:
        # The height from the width drawn: a frame after, drawn at that
        # width's scale, takes the same size.
        width = max(1, round(pixels.width * scale))
        size = (width, max(1, round(pixels.height * width / pixels.width)))
        shown = pixels if size == pixels.size else pixels.resize(size, Image.Resampling.LANCZOS)
        data, fitted = _encoded_image(graphics, shown, background, image_id)
        if graphics.protocol == "kitty" or not graphics.tmux or len(data) <= PASSTHROUGH_LIMIT:
            return data, fitted
        scale *= min(0.9, math.sqrt(PASSTHROUGH_LIMIT / len(data)))


def _encoded_image(graphics: Graphics, pixels: Image.Image, background: RGB | None,
                   image_id: int) -> tuple[bytes, Footprint]:  # fmt: skip
    wrap = wrapping(graphics.tmux)
    fitted = footprint(pixels.size, graphics.cell)
    if graphics.protocol == "sixel":
        return sixel_image(pixels, graphics.registers, background, wrap), fitted
    whole = on_whole_cells(pixels, fitted, graphics.cell)
    if graphics.protocol == "kitty":
        return kitty_image(whole, fitted.columns, fitted.lines, image_id, wrap), fitted
    return iterm2_image(whole, fitted.columns, fitted.lines, wrap), fitted


def pixel_picture(picture: Image.Image, request: Request, graphics: Graphics, space: tuple[int, int],
                  terminal: tuple[int, int] | None = None) -> PixelPicture:  # fmt: skip
    """An opened picture fitted as `request` asks within `space` (cells,
    lines; and `terminal`, where given), drawn by `graphics`' protocol."""
    layout = Layout.of(picture)
    fitted = pixel_fit(layout.upright, request, space, graphics.cell, terminal, graphics.largest)
    pixels = Fitting(layout, fitted.pixels, request).pixels(picture)
    data, covered = encoded_image(graphics, pixels, request.options.background, new_image_id())
    return PixelPicture(data, covered.columns, covered.lines, graphics.protocol)
