"""A picture ready to draw: one colour key per pixel, in one colour system.

A key is what a cell's colour code is made from: 0xRRGGBB in truecolor, the
terminal's colour number in 256 and 16 colours, and TRANSPARENT_KEY where the
terminal's own background shows. The keys live in the bytes the engine made
them in; NumPy is loaded only when they are asked for as an array, or for
the module's inputs (palette indices and colour texts).
"""

from __future__ import annotations

import threading
from functools import cached_property
from typing import TYPE_CHECKING, Any

from .. import engine
from ..engine import KEY_BITS, TRANSPARENT_KEY
from ..options import ColorSystem, color_system_of

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    Keys = npt.NDArray[np.int32]

#: The palette text of a transparent pixel: the terminal's own colour shows.
TRANSPARENT = "default"

_FIXED_PALETTE = [f"color({number})" for number in range(256)]
_RANK: dict[ColorSystem, int] = {"16": 0, "256": 1, "truecolor": 2}


def key_view(data: bytes | bytearray | memoryview, width: int) -> memoryview:
    """Native int32 keys, row after row, as a 2-D view of `width` columns."""
    flat = memoryview(data).cast("B")
    rows = len(flat) // (4 * width) if width else 0
    return flat.cast("i", (rows, width))


class Prepared:
    """A picture fitted to its cells: `keys`, an even number of pixel rows
    (two per text line), in `color_system`.

    Made by prepare(), or from keys of your own: an (rows, width) array of
    int32 with an even number of rows, or any buffer of them."""

    def __init__(self, keys: Any, color_system: ColorSystem = "truecolor") -> None:
        if isinstance(keys, memoryview) and keys.format == "i" and keys.ndim == 2:
            view = keys
        else:
            import numpy as np

            array = np.ascontiguousarray(keys, np.int32)
            if array.ndim != 2 or array.shape[0] % 2:
                raise ValueError(f"keys are (rows, width) with an even number of rows, not {array.shape}")
            # .data, not memoryview(array): NumPy 1's stubs give ndarray the
            # buffer protocol only from Python 3.12 on.
            view = array.data
        self._view = view
        self.color_system = color_system
        self._converted: dict[ColorSystem, Prepared] = {}
        self._lock = threading.Lock()

    @property
    def key_view(self) -> memoryview:
        """The keys as a 2-D memoryview of int32: what the engine reads."""
        return self._view

    @property
    def keys(self) -> Keys:
        """The keys as a read-only (rows, width) NumPy array."""
        import numpy as np

        keys: Keys = np.asarray(self._view, np.int32)
        return keys

    @property
    def width(self) -> int:
        """Cells across."""
        return int((self._view.shape or (0, 0))[1])

    @property
    def lines(self) -> int:
        """Text lines down: two pixel rows each."""
        return int((self._view.shape or (0, 0))[0]) // 2

    def __repr__(self) -> str:
        return f"Prepared({self.width}x{self.lines} cells, {self.color_system!r})"

    @cached_property
    def _module_inputs(self) -> tuple[npt.NDArray[np.int64], list[str]]:
        import numpy as np

        keys: Keys = self.keys
        if self.color_system != "truecolor":
            indices = keys.astype(np.int64)
            indices[indices == TRANSPARENT_KEY] = 256
            return indices, [*_FIXED_PALETTE, TRANSPARENT]
        distinct, inverse = np.unique(keys, return_inverse=True)
        palette = hex_texts(distinct)
        if len(distinct) and distinct[-1] == TRANSPARENT_KEY:
            palette[-1] = TRANSPARENT
        return inverse.reshape(keys.shape).astype(np.int64), palette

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

    def for_system(self, system: ColorSystem | str) -> Prepared:
        """The picture in `system`: itself when its colours can be shown there
        as they are, else each colour mapped to the terminal's nearest."""
        target = color_system_of(system)
        if target == "truecolor" or _RANK[target] >= _RANK[self.color_system]:
            return self
        with self._lock:
            converted = self._converted.get(target)
            if converted is None:
                data = engine.convert(self._view, self.color_system, target)
                converted = self._converted[target] = Prepared(key_view(data, self.width), target)
        return converted


def hex_texts(colours: npt.NDArray[np.int32]) -> list[str]:
    """"#rrggbb" for each truecolor key."""
    import numpy as np

    # "#rrggbb" for every key at once: sixteen digits gathered by nibble, then
    # cut into 7-byte strings by NumPy instead of formatting each in Python.
    digits = np.frombuffer(b"0123456789abcdef", np.uint8)
    text = np.empty((len(colours), 7), np.uint8)
    text[:, 0] = ord("#")
    for place, shift in enumerate(range(20, -1, -4), start=1):
        text[:, place] = digits[(colours >> shift) & 0xF]
    texts: list[str] = text.view("S7").ravel().astype("U7").tolist()
    return texts


def rgb_of(keys: npt.NDArray[np.int32]) -> npt.NDArray[np.uint8]:
    """The (..., 3) pixels of truecolor keys (a transparent key reads as black)."""
    import numpy as np

    rgb: npt.NDArray[np.uint8] = np.stack([(keys >> 16) & 0xFF, (keys >> 8) & 0xFF, keys & 0xFF], axis=-1).astype(
        np.uint8
    )
    return rgb

