"""The colour step: a fitted picture's pixels to colour keys.

Truecolor keeps every pixel's own colour. In 256 and 16 colours each pixel
is mapped once, straight to the terminal's palette, by perceptual distance,
dithered as the options say. The engine does all of it; for a picture
asked to be drawn with `colors` colours, reduced.py (Pillow and NumPy)
chooses them first, and the engine maps the pixels onto those alone.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from PIL import Image

from .. import engine
from ..cells.prepared import key_view
from ..engine import Pixels, PlainDither
from ..options import ColorSystem, Options

if TYPE_CHECKING:
    from .reduced import Reduction


class Colouring:
    """Turns the pixels of one picture, or of each frame of one animation,
    into keys for `system` as `options` ask, the dither as plain_dither
    makes it."""

    def __init__(self, options: Options, system: ColorSystem, animated: bool = False) -> None:
        self.options = options
        self.system = system
        self.dither: PlainDither = plain_dither(options, system, animated)
        self._reduction: Reduction | None = None
        if options.colors is not None:
            from .reduced import Reduction

            self._reduction = Reduction(options, system, self.dither)

    def keys(self, picture: Image.Image | Pixels) -> memoryview:
        """The keys of an 8-bit L, LA, RGB or RGBA picture, an odd last row
        drawn over a transparent one."""
        pixels = picture if isinstance(picture, Pixels) else Pixels.of(picture)
        if self._reduction is not None:
            data = self._reduction.keys(pixels)
        else:
            data = engine.keys(pixels, self.system, self.dither, self.options.background)
        return key_view(data, pixels.width)


def plain_dither(options: Options, system: ColorSystem, animated: bool) -> PlainDither:
    """The dither `options` ask for in `system`, "auto" made plain. In the
    256 colours each pixel's nearest entry: on a screen a cell is large
    enough to see, and a dither's scattered specks of other hues show more
    than the nearest entry's error. In 16 colours, or in a picture's own
    reduced palette, the nearest entry loses whole dark scenes and skies, so
    a still is spread by error diffusion and an animation by the ordered
    dither, which holds still from frame to frame."""
    if options.dither != "auto":
        return options.dither
    if system == "256" and options.colors is None:
        return "none"
    return "ordered" if animated else "diffusion"
