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

from .options import ColourSystem, Options
from .prepared import TRANSPARENT_KEY, Keys, pack
from .terminal_palette import diffused, nearest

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
        self._reduced_palette: Image.Image | None = None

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
            rgb = self._reduced(rgb)
        if self.system == "truecolor":
            keys = pack(rgb)
        elif self.dither == "diffusion":
            keys = diffused(rgb, self.system).astype(np.int32)
        else:
            keys = nearest(rgb, self.system, ordered=self.dither == "ordered").astype(np.int32)
        if transparent is not None:
            keys[transparent] = TRANSPARENT_KEY
        return keys

    def _reduced(self, rgb: npt.NDArray[np.uint8]) -> npt.NDArray[np.uint8]:
        colors = self.options.colors
        assert colors is not None
        picture = Image.fromarray(rgb, "RGB")
        if self._reduced_palette is None:
            if picture.getcolors(colors) is not None:
                return rgb  # few enough already: kept exactly
            self._reduced_palette = picture.quantize(
                colors, method=_QUANTIZERS[self.options.quantizer], dither=Image.Dither.NONE
            )
        # Dithering while reducing belongs to truecolor; in the terminal's
        # palettes the mapping that follows dithers instead.
        spread = self.system == "truecolor" and self.dither != "none"
        reduced = picture.quantize(
            palette=self._reduced_palette, dither=Image.Dither.FLOYDSTEINBERG if spread else Image.Dither.NONE
        )
        result: npt.NDArray[np.uint8] = np.asarray(reduced.convert("RGB"))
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
