"""What each cell shows: its block, its two colours, and the runs of equal cells.

A cell shows its lower pixel as the foreground of a lower half block and its
upper pixel as the background. A transparent pixel must show the terminal's
background, so a cell whose lower pixel is transparent is drawn as an upper
half block in the upper pixel's colour, and a fully transparent one as a space.
Rich and the direct writer both draw from here, so they agree cell for cell.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from .prepared import KEY_BITS, TRANSPARENT_KEY, Keys

LOWER_HALF = "\u2584"
UPPER_HALF = "\u2580"
BLANK = " "
#: The characters of the three kinds of cell, by CellColours.kind.
BLOCKS = (LOWER_HALF, UPPER_HALF, BLANK)


@dataclass(frozen=True)
class CellColours:
    """Per cell of a picture, as (lines, width) arrays: `kind` (an index into
    BLOCKS), the `foreground` and `background` keys (TRANSPARENT_KEY where the
    terminal's colour shows), and `pairs`, the two pixels' keys as one number
    that equal cells share."""

    kind: npt.NDArray[np.uint8]
    foreground: Keys
    background: Keys
    pairs: npt.NDArray[np.int64]


def cell_pairs(keys: Keys) -> npt.NDArray[np.int64]:
    """Each cell's pair number, (lines, width), from keys with an even number of rows."""
    pairs: npt.NDArray[np.int64] = (keys[1::2].astype(np.int64) << KEY_BITS) | keys[0::2]
    return pairs


def _shown(lower: Keys, upper: Keys) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    lower_clear = lower == TRANSPARENT_KEY
    kind = lower_clear.astype(np.uint8) + (lower_clear & (upper == TRANSPARENT_KEY))
    foreground = np.where(lower_clear, upper, lower)
    background = np.where(lower_clear, TRANSPARENT_KEY, upper)
    return kind, foreground, background


def cell_colours(keys: Keys) -> CellColours:
    """The cells of a picture whose `keys` have an even number of rows."""
    return CellColours(*_shown(keys[1::2], keys[0::2]), cell_pairs(keys))


def pair_colours(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    """(kind, foreground, background) of cells given by their pair numbers."""
    lower = (pairs >> KEY_BITS).astype(np.int32)
    upper = (pairs & ((1 << KEY_BITS) - 1)).astype(np.int32)
    return _shown(lower, upper)


def run_edges(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.bool_], npt.NDArray[np.bool_]]:
    """Where runs of equal cells start and where they end, line by line."""
    starts = np.ones(pairs.shape, bool)
    np.not_equal(pairs[:, 1:], pairs[:, :-1], out=starts[:, 1:])
    ends = np.ones(pairs.shape, bool)
    ends[:, :-1] = starts[:, 1:]
    return starts, ends
