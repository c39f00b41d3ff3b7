"""The colour step: a fitted picture's pixels to colour keys.

Truecolor keeps every pixel's own colour. In 256 and 16 colours each pixel
is mapped once, straight to the terminal's palette, by perceptual distance.
Asked for `colors`, the picture is first reduced to that many colours (an
animation keeps the palette chosen for its first frame, so colours hold
still from frame to frame).
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt
from PIL import Image

from .options import ColourSystem, Options, Quantizer
from .prepared import TRANSPARENT_KEY, Keys, pack
from .terminal_palette import FixedSystem, diffused, nearest, nudged, onto, xterm_colours

#: Alpha below this is transparent: a half block covers its pixel or not.
ALPHA_THRESHOLD = 128

_QUANTIZERS = {"fastoctree": Image.Quantize.FASTOCTREE, "mediancut": Image.Quantize.MEDIANCUT}


def pixels_of(picture: Image.Image) -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.uint8] | None]:
    """(H, W, 3) RGB pixels and (H, W) alpha (None when opaque) of an 8-bit
    L, LA, RGB or RGBA picture."""
    array = np.asarray(picture)
    if array.ndim == 2:
        return np.repeat(array[..., None], 3, axis=2), None
    colour, alpha = (array[..., :-1], array[..., -1]) if picture.mode in ("LA", "RGBA") else (array, None)
    if colour.shape[2] == 1:
        colour = np.repeat(colour, 3, axis=2)
    return colour, alpha


class Colouring:
    """Turns the pixels of one picture, or of each frame of one animation,
    into keys for `system` as `options` ask."""

    def __init__(self, options: Options, system: ColourSystem, animated: bool = False) -> None:
        self.options = options
        self.system = system
        dither = options.dither
        if dither == "auto":
            dither = "ordered" if animated else "diffusion"
        self.dither = dither
        # With `colors`: the colours chosen for the first frame, and in a
        # fixed system the terminal's colour number of each.
        self._reduced: npt.NDArray[np.uint8] | None = None
        self._numbers: npt.NDArray[np.int32] | None = None

    def keys(self, rgb: npt.NDArray[np.uint8], alpha: npt.NDArray[np.uint8] | None) -> Keys:
        """The keys of an (H, W, 3) picture whose (H, W) `alpha` may be None."""
        transparent = None
        if alpha is not None:
            background = self.options.background
            if background is not None:
                rgb = _blend(rgb, alpha, background)
            else:
                transparent = alpha < ALPHA_THRESHOLD
                if not transparent.any():
                    transparent = None
                else:
                    rgb = _hide(rgb, transparent)
        if self.options.colors is not None:
            keys = self._keys_within(rgb)
        elif self.system == "truecolor":
            keys = pack(rgb)
        elif self.dither == "diffusion":
            keys = diffused(rgb, self.system).astype(np.int32)
        else:
            keys = nearest(rgb, self.system, ordered=self.dither == "ordered").astype(np.int32)
        if transparent is not None:
            keys[transparent] = TRANSPARENT_KEY
        return keys

    def _keys_within(self, rgb: npt.NDArray[np.uint8]) -> Keys:
        # At most `colors` colours, dithered or not, in every system: the
        # picture is reduced to that many colours once, and in 256 and 16
        # colours those are replaced by their terminal colours before any
        # dithering, so that the dither can only choose among them.
        colors = self.options.colors
        assert colors is not None
        fixed: FixedSystem | None = None if self.system == "truecolor" else self.system
        if self._reduced is None:
            self._reduced = _reduced_colours(rgb, colors, self.options.quantizer)
            if fixed is not None:
                self._numbers = np.unique(nearest(self._reduced[None], fixed)[0]).astype(np.int32)
        colours = self._reduced if self._numbers is None else xterm_colours()[self._numbers]
        if self.dither == "ordered":
            rgb = nudged(rgb, 255 / len(colours) ** (1 / 3))
        elif self.dither == "none" and fixed is not None and self._numbers is not None:
            # Undithered, each reduced colour is shown as its own nearest
            # terminal colour, judged perceptually, not by Pillow's RGB.
            shown = nearest(self._reduced[None], fixed)[0]
            index = np.searchsorted(self._numbers, shown)[onto(rgb, self._reduced, diffuse=False)]
            numbers: Keys = self._numbers[index]
            return numbers
        positions = onto(rgb, colours, diffuse=self.dither == "diffusion")
        if self._numbers is not None:
            chosen: Keys = self._numbers[positions]
            return chosen
        return pack(colours[positions])


def _reduced_colours(rgb: npt.NDArray[np.uint8], colors: int, quantizer: Quantizer) -> npt.NDArray[np.uint8]:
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


def _blend(rgb: npt.NDArray[np.uint8], alpha: npt.NDArray[np.uint8], background: tuple[int, int, int]) -> npt.NDArray[np.uint8]:
    weight = alpha[..., None].astype(np.uint16)
    under = np.array(background, np.uint16)
    blended: npt.NDArray[np.uint8] = ((rgb * weight + under * (255 - weight) + 127) // 255).astype(np.uint8)
    return blended


def _hide(rgb: npt.NDArray[np.uint8], transparent: npt.NDArray[np.bool_]) -> npt.NDArray[np.uint8]:
    # Hidden pixels take a visible one's colour so that they add none to a
    # reduced palette (their keys are replaced afterwards).
    shown = rgb[~transparent]
    rgb = rgb.copy()
    rgb[transparent] = shown[0] if len(shown) else 0
    return rgb
