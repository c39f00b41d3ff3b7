"""What each cell shows: its block, its two colours, and the runs of equal cells.

A cell shows its lower pixel as the foreground of a lower half block and its
upper pixel as the background. A transparent pixel must show the terminal's
background, so a cell whose lower pixel is transparent is drawn as an upper
half block in the upper pixel's colour, and a fully transparent one as a space.
Rich and the direct writer both draw from here, so they agree cell for cell.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from .prepared import KEY_BITS, TRANSPARENT_KEY, Keys

LOWER_HALF = "\u2584"
UPPER_HALF = "\u2580"
BLANK = " "
#: The characters of the three kinds of cell.
BLOCKS = (LOWER_HALF, UPPER_HALF, BLANK)


def cell_pairs(keys: Keys) -> npt.NDArray[np.int64]:
    """Each cell's pair number, (lines, width), from keys with an even number of rows."""
    pairs: npt.NDArray[np.int64] = (keys[1::2].astype(np.int64) << KEY_BITS) | keys[0::2]
    return pairs


def shown(lower: Keys, upper: Keys) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    """Per cell of `lower` and `upper` pixel keys: its kind (an index into
    BLOCKS), and the keys its foreground and background show
    (TRANSPARENT_KEY where the terminal's colour shows)."""
    lower_clear = lower == TRANSPARENT_KEY
    kind = lower_clear.astype(np.uint8) + (lower_clear & (upper == TRANSPARENT_KEY))
    foreground = np.where(lower_clear, upper, lower)
    background = np.where(lower_clear, TRANSPARENT_KEY, upper)
    return kind, foreground, background


def pair_colours(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    """(kind, foreground, background) of cells given by their pair numbers."""
    lower = (pairs >> KEY_BITS).astype(np.int32)
    upper = (pairs & ((1 << KEY_BITS) - 1)).astype(np.int32)
    return shown(lower, upper)


def run_edges(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.bool_], npt.NDArray[np.bool_]]:
    """Where runs of equal cells start and where they end, line by line."""
    starts = np.ones(pairs.shape, bool)
    np.not_equal(pairs[:, 1:], pairs[:, :-1], out=starts[:, 1:])
    ends = np.ones(pairs.shape, bool)
    ends[:, :-1] = starts[:, 1:]
    return starts, ends
