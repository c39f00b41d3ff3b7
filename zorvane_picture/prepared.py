"""A picture ready to draw: one colour key per pixel, in one colour system.

A key is what a cell's colour code is made from: 0xRRGGBB in truecolor, the
terminal's colour number in 256 and 16 colours, and TRANSPARENT_KEY where the
terminal's own background shows. The module's inputs (palette indices and
colour texts) are made from the keys when asked for.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from functools import cached_property

import numpy as np
import numpy.typing as npt

from .options import ColourSystem, colour_system

#: The key of a pixel that shows the terminal's background; above every
#: 24-bit colour, so keys of any system fit in 25 bits.
TRANSPARENT_KEY = 1 << 24
KEY_BITS = 25
#: The palette text of a transparent pixel: the terminal's own colour shows.
TRANSPARENT = "default"

Keys = npt.NDArray[np.int32]


def pack(rgb: npt.NDArray[np.uint8]) -> Keys:
    """Truecolor keys of (..., 3) pixels."""
    packed: Keys = (
        (rgb[..., 0].astype(np.int32) << 16) | (rgb[..., 1].astype(np.int32) << 8) | rgb[..., 2].astype(np.int32)
    )
    return packed


def unpack(keys: Keys) -> npt.NDArray[np.uint8]:
    """The (..., 3) pixels of truecolor keys (a transparent key reads as black)."""
    rgb: npt.NDArray[np.uint8] = np.stack([(keys >> 16) & 0xFF, (keys >> 8) & 0xFF, keys & 0xFF], axis=-1).astype(np.uint8)
    return rgb


def hex_texts(colours: Keys) -> list[str]:
    """"#rrggbb" for each truecolor key."""
    # "#rrggbb" for every key at once: sixteen digits gathered by nibble, then
    # cut into 7-byte strings by NumPy instead of formatting each in Python.
    digits = np.frombuffer(b"0123456789abcdef", np.uint8)
    text = np.empty((len(colours), 7), np.uint8)
    text[:, 0] = ord("#")
    for place, shift in enumerate(range(20, -1, -4), start=1):
        text[:, place] = digits[(colours >> shift) & 0xF]
    texts: list[str] = text.view("S7").ravel().astype("U7").tolist()
    return texts


_FIXED_PALETTE = [f"color({number})" for number in range(256)]


@dataclass(frozen=True, eq=False)
class Prepared:
    """A picture fitted to its cells: `keys` (an even number of pixel rows,
    two per text line) in `color_system`."""

    keys: Keys
    color_system: ColourSystem = "truecolor"
    _converted: dict[ColourSystem, Prepared] = field(default_factory=dict, repr=False, compare=False)

    @property
    def width(self) -> int:
        """Cells across."""
        return int(self.keys.shape[1])

    @property
    def lines(self) -> int:
        """Text lines down: two pixel rows each."""
        return int(self.keys.shape[0]) // 2

    @cached_property
    def _module_inputs(self) -> tuple[npt.NDArray[np.int64], list[str]]:
        if self.color_system != "truecolor":
            indices = self.keys.astype(np.int64)
            indices[indices == TRANSPARENT_KEY] = 256
            return indices, [*_FIXED_PALETTE, TRANSPARENT]
        distinct, inverse = np.unique(self.keys, return_inverse=True)
        palette = hex_texts(distinct)
        if distinct[-1] == TRANSPARENT_KEY:
            palette[-1] = TRANSPARENT
        return inverse.reshape(self.keys.shape).astype(np.int64), palette

    @property
    def indices(self) -> npt.NDArray[np.int64]:
        """The module's image: each pixel's index into `palette`."""
        return self._module_inputs[0]

    @property
    def palette(self) -> list[str]:
        """The module's palette: colour texts as Rich reads them ("#rrggbb"
        in truecolor, "color(N)" in 256 and 16 colours, "default" where the
        terminal's background shows)."""
        return self._module_inputs[1]

    def for_system(self, system: ColourSystem | str) -> Prepared:
        """The picture in `system`: itself when its colours can be shown there
        as they are, else each colour mapped to the terminal's nearest."""
        target = colour_system(system)
        if target == "truecolor" or _RANK[target] >= _RANK[self.color_system]:
            return self
        converted = self._converted.get(target)
        if converted is None:
            from .terminal_palette import nearest, xterm_colours

            visible = self.keys != TRANSPARENT_KEY
            keys = self.keys[visible]
            rgb = unpack(keys) if self.color_system == "truecolor" else xterm_colours()[keys]
            mapped = np.full(self.keys.shape, TRANSPARENT_KEY, np.int32)
            mapped[visible] = nearest(rgb, target)
            converted = self._converted[target] = Prepared(mapped, target)
        return converted


_RANK: dict[ColourSystem, int] = {"16": 0, "256": 1, "truecolor": 2}
