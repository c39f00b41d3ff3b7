"""The xterm 256-colour palette as RGB: what a terminal shows for SGR
38;5;n and 48;5;n, and for the 16 system colours of 30-37/90-97."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

# xterm's own defaults for the 16 system colours.
SYSTEM = [
    (0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205), (229, 229, 229),
    (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255),
    (255, 255, 255),
]  # fmt: skip
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)


def palette() -> npt.NDArray[np.uint8]:
    """(256, 3): the system colours, the 6×6×6 cube, then 24 greys 8 + 10k."""
    levels = np.array(CUBE_LEVELS)
    r, g, b = np.meshgrid(levels, levels, levels, indexing="ij")
    cube = np.stack([r.ravel(), g.ravel(), b.ravel()], axis=1)
    greys = np.repeat((8 + 10 * np.arange(24))[:, None], 3, axis=1)
    return np.concatenate([np.array(SYSTEM), cube, greys]).astype(np.uint8)


PALETTE = palette()


def nearest(rgb: npt.NDArray[np.uint8], first: int = 0) -> npt.NDArray[np.intp]:
    """Index of the palette entry nearest each colour by RGB distance, among
    entries from `first` on (16 leaves the system colours out)."""
    entries = PALETTE[first:].astype(np.int32)
    flat = rgb.reshape(-1, 3).astype(np.int32)
    # |c - e|² less |c|², which is the same for every entry of one colour.
    distances = (entries * entries).sum(axis=1)[None, :] - 2 * flat @ entries.T
    return (np.argmin(distances, axis=1) + first).reshape(rgb.shape[:-1])
