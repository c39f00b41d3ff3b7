"""What each cell shows: its block and its two colours.

A cell shows its lower pixel as the foreground of a lower half block and its
upper pixel as the background. A transparent pixel must show the terminal's
background, so a cell whose lower pixel is transparent is drawn as an upper
half block in the upper pixel's colour, and a fully transparent one as a
space. The engine writes cells by the same rule; `Picture` asks here for
the cells it makes Styles for, each named by its pair number (the lower
key above the upper one, as the engine's runs name them).
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from ..engine import BLOCKS, KEY_BITS, TRANSPARENT_KEY

Keys = npt.NDArray[np.int32]


def pair_colours(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    """Per cell given by its pair number: its kind (an index into BLOCKS),
    and the keys its foreground and background show (TRANSPARENT_KEY where
    the terminal's colour shows)."""
    lower = (pairs >> KEY_BITS).astype(np.int32)
    upper = (pairs & ((1 << KEY_BITS) - 1)).astype(np.int32)
    lower_clear = lower == TRANSPARENT_KEY
    kind = lower_clear.astype(np.uint8) + (lower_clear & (upper == TRANSPARENT_KEY))
    foreground = np.where(lower_clear, upper, lower)
    background = np.where(lower_clear, TRANSPARENT_KEY, upper)
    return kind, foreground, background
