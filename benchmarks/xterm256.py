"""The xterm 256-colour palette as RGB: what a terminal shows for SGR
38;5;n and 48;5;n, and for the 16 system colours of 30-37/90-97. The
package's own palette (zorvane_picture.colour.terminal_palette), as arrays."""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from zorvane_picture.colour.terminal_palette import STANDARD_COLOURS, xterm_rgb

# xterm's own defaults for the 16 system colours.
SYSTEM = STANDARD_COLOURS
#: (256, 3): the system colours, the 6×6×6 cube, then 24 greys 8 + 10k.
PALETTE = np.array([xterm_rgb(number) for number in range(256)], np.uint8)


def nearest(rgb: npt.NDArray[np.uint8], first: int = 0) -> npt.NDArray[np.intp]:
    """Index of the palette entry nearest each colour by RGB distance, among
    entries from `first` on (16 leaves the system colours out)."""
    entries = PALETTE[first:].astype(np.int32)
    flat = rgb.reshape(-1, 3).astype(np.int32)
    # |c - e|² less |c|², which is the same for every entry of one colour.
    distances = (entries * entries).sum(axis=1)[None, :] - 2 * flat @ entries.T
    return (np.argmin(distances, axis=1) + first).reshape(rgb.shape[:-1])
