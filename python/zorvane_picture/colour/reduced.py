"""Pictures reduced to at most N colours (the `colors` option), with Pillow's
quantizers and NumPy.

The picture is reduced to that many colours once (an animation keeps the
colours chosen for its first frame, so that they hold still from frame to
frame). In 256 and 16 colours those are replaced by their nearest terminal
colours before any dithering, so that the dither can only choose among
them: the cap holds whatever the dither.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt
from PIL import Image

from .. import engine
from ..cells.prepared import rgb_of
from ..engine import TRANSPARENT_KEY, Pixels, PlainDither
from ..options import ColorSystem, Options, Quantizer
from .terminal_palette import xterm_colour_array

_QUANTIZERS = {"fastoctree": Image.Quantize.FASTOCTREE, "mediancut": Image.Quantize.MEDIANCUT}
Keys = npt.NDArray[np.int32]

# An 8x8 Bayer matrix, as the engine's ordered dither uses: thresholds
# spread evenly in every neighbourhood and the same in every frame.
_BAYER = np.array(
    [[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38],
     [60, 28, 52, 20, 62, 30, 54, 22], [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
     [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]]
)  # fmt: skip


def nudged(rgb: npt.NDArray[np.uint8], step: float) -> npt.NDArray[np.uint8]:
    """An (H, W, 3) picture with the ordered dither's nudges for a palette
    whose neighbouring levels are about `step` apart added to each channel."""
    thresholds = (_BAYER + 0.5) / 64 - 0.5
    height, width = rgb.shape[:2]
    tiles = np.tile(thresholds, ((height + 7) // 8, (width + 7) // 8))[:height, :width]
    moved = rgb.astype(np.int16) + np.rint(tiles * step).astype(np.int16)[..., None]
    result: npt.NDArray[np.uint8] = np.clip(moved, 0, 255).astype(np.uint8)
    return result


def onto(rgb: npt.NDArray[np.uint8], colours: npt.NDArray[np.uint8], diffuse: bool) -> npt.NDArray[np.intp]:
    """Per pixel of an (H, W, 3) picture, the index of the entry of (N, 3)
    `colours` it is drawn with: the nearest, or with Floyd-Steinberg error
    diffusion (Pillow's, which measures in RGB)."""
    palette = Image.new("P", (1, 1))
    # Filled up to 256 entries with copies of the first, so nothing maps past the end.
    filled = np.concatenate([colours, np.repeat(colours[:1], 256 - len(colours), axis=0)])
    palette.putpalette(filled.ravel().tolist())
    dither = Image.Dither.FLOYDSTEINBERG if diffuse else Image.Dither.NONE
    mapped = Image.fromarray(rgb, "RGB").quantize(palette=palette, dither=dither)
    positions: npt.NDArray[np.intp] = np.minimum(np.asarray(mapped, np.intp), len(colours) - 1)
    return positions


def nearest_numbers(colours: npt.NDArray[np.uint8], system: ColorSystem) -> npt.NDArray[np.int32]:
    """The terminal's nearest colour number to each of (N, 3) `colours`."""
    pixels = Pixels(np.ascontiguousarray(colours, np.uint8).tobytes(), len(colours), 1, 3)
    numbers = np.frombuffer(engine.keys(pixels, system, "none", None), np.int32)[: len(colours)]
    return numbers.copy()


def reduced_colours(rgb: npt.NDArray[np.uint8], colors: int, quantizer: Quantizer) -> npt.NDArray[np.uint8]:
    """At most `colors` colours to draw an (H, W, 3) picture with: its own
    when it has no more, else those the quantizer chooses."""
    picture = Image.fromarray(rgb, "RGB")
    own = picture.getcolors(colors)
    if own is not None:
        return np.array([colour for _, colour in own], np.uint8)
    reduced = picture.quantize(colors, method=_QUANTIZERS[quantizer], dither=Image.Dither.NONE)
    palette = np.array(reduced.getpalette() or [], np.uint8).reshape(-1, 3)
    used = sorted(int(index) for _, index in reduced.getcolors(256) or () if isinstance(index, int))
    result: npt.NDArray[np.uint8] = palette[used]
    return result


class Reduction:
    """The keys of a picture, or of each frame of an animation, in at most
    `options.colors` colours."""

    def __init__(self, options: Options, system: ColorSystem, dither: PlainDither) -> None:
        assert options.colors is not None
        self.colors = options.colors
        self.options = options
        self.system = system
        self.dither = dither
        # The colours chosen for the first frame; in a fixed system, the
        # terminal's nearest colour number to each, and those numbers once each.
        self._reduced: npt.NDArray[np.uint8] | None = None
        self._nearest: npt.NDArray[np.int32] | None = None
        self._numbers: npt.NDArray[np.int32] | None = None

    def keys(self, pixels: Pixels) -> bytes:
        """The keys of `pixels`, an odd last row drawn over a transparent one."""
        # The engine does the alpha cut or the blend; its exact colours are
        # what is reduced.
        data = engine.keys(pixels, "truecolor", "none", self.options.background)
        exact: Keys = np.frombuffer(data, np.int32).reshape(-1, pixels.width)
        transparent = exact == TRANSPARENT_KEY
        rgb = rgb_of(exact)
        if transparent.any():
            # Hidden pixels take a visible one's colour so that they add
            # none to the reduced colours.
            shown = rgb[~transparent]
            rgb[transparent] = shown[0] if len(shown) else 0
        keys = self._keys_within(rgb)
        keys[transparent] = TRANSPARENT_KEY
        return np.ascontiguousarray(keys, np.int32).tobytes()

    def _keys_within(self, rgb: npt.NDArray[np.uint8]) -> Keys:
        fixed = self.system != "truecolor"
        if self._reduced is None:
            self._reduced = reduced_colours(rgb, self.colors, self.options.quantizer)
            if fixed:
                self._nearest = nearest_numbers(self._reduced, self.system)
                self._numbers = np.unique(self._nearest)
        colours = self._reduced if self._numbers is None else xterm_colour_array()[self._numbers]
        if self.dither == "ordered":
            rgb = nudged(rgb, 255 / len(colours) ** (1 / 3))
        elif self.dither == "none" and self._numbers is not None and self._nearest is not None:
            # Undithered, each reduced colour is shown as its own nearest
            # terminal colour, judged perceptually, not by Pillow's RGB.
            index = np.searchsorted(self._numbers, self._nearest)[onto(rgb, self._reduced, diffuse=False)]
            numbers: Keys = self._numbers[index]
            return numbers
        positions = onto(rgb, colours, diffuse=self.dither == "diffusion")
        if self._numbers is not None:
            chosen: Keys = self._numbers[positions]
            return chosen
        picked = colours[positions].astype(np.int32)
        packed: Keys = (picked[..., 0] << 16) | (picked[..., 1] << 8) | picked[..., 2]
        return packed
