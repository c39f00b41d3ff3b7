"""Pictures drawn with at most N colours (the `colors` option): Pillow's
quantizers choose the colours, the engine maps each pixel onto them.

The colours are chosen once (an animation keeps those of its first frame,
so that they hold still from frame to frame). In 256 and 16 colours each
chosen colour is replaced by its nearest terminal colour, so that the
dither can only choose among those: the cap holds whatever the dither. The
engine then draws with them by the same dithers as with a whole palette.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt
from PIL import Image

from .. import engine
from ..cells.prepared import rgb_of
from ..engine import TRANSPARENT_KEY, Pixels, PlainDither
from ..options import ColorSystem, Options, Quantizer

_QUANTIZERS = {"fastoctree": Image.Quantize.FASTOCTREE, "mediancut": Image.Quantize.MEDIANCUT}


def nearest_numbers(colours: npt.NDArray[np.uint8], system: ColorSystem) -> npt.NDArray[np.int32]:
    """The terminal's nearest colour number to each of (N, 3) `colours`."""
    pixels = Pixels(np.ascontiguousarray(colours, np.uint8).tobytes(), len(colours), 1, 3)
    numbers = np.frombuffer(engine.keys(pixels, system, "none", None), np.int32)[: len(colours)]
    return numbers.copy()


def reduced_colours(rgb: npt.NDArray[np.uint8], colors: int, quantizer: Quantizer) -> npt.NDArray[np.uint8]:
    """At most `colors` colours to draw an (N, 3) list of pixels with: its
    own when it has no more, else those the quantizer chooses."""
    picture = Image.fromarray(rgb.reshape(1, -1, 3), "RGB")
    own = picture.getcolors(colors)
    if own is not None:
        return np.array([colour for _, colour in own], np.uint8)
    reduced = picture.quantize(colors, method=_QUANTIZERS[quantizer], dither=Image.Dither.NONE)
    palette = np.array(reduced.getpalette() or [], np.uint8).reshape(-1, 3)
    used = sorted(int(index) for _, index in reduced.getcolors(256) or () if isinstance(index, int))
    result: npt.NDArray[np.uint8] = palette[used]
    return result


def chosen_keys(pixels: Pixels, options: Options, system: ColorSystem) -> bytes:
    """The keys of `system` of the colours to draw `pixels` with, as native int32."""
    assert options.colors is not None
    # The engine does the alpha cut or the blend; the colours shown are what is reduced.
    exact = np.frombuffer(engine.keys(pixels, "truecolor", "none", options.background), np.int32)
    shown = exact[exact != TRANSPARENT_KEY]
    if not len(shown):
        shown = np.zeros(1, np.int32)
    colours = reduced_colours(rgb_of(shown), options.colors, options.quantizer)
    if system == "truecolor":
        packed = colours.astype(np.int32)
        keys = (packed[:, 0] << 16) | (packed[:, 1] << 8) | packed[:, 2]
    else:
        keys = np.unique(nearest_numbers(colours, system))
    return np.ascontiguousarray(keys, np.int32).tobytes()


class Reduction:
    """The keys of a picture, or of each frame of an animation, in at most
    `options.colors` colours."""

    def __init__(self, options: Options, system: ColorSystem, dither: PlainDither) -> None:
        self.options = options
        self.system = system
        self.dither = dither
        # The colours chosen for the first frame.
        self._chosen: bytes | None = None

    def keys(self, pixels: Pixels) -> bytes:
        """The keys of `pixels`, an odd last row drawn over a transparent one."""
        if self._chosen is None:
            self._chosen = chosen_keys(pixels, self.options, self.system)
        return engine.keys_within(pixels, self.system, self.dither, self.options.background, self._chosen)
