"""The terminal's own palettes, and the tables that give each colour's
nearest entry in them.

In 256 colours a picture is drawn with the 6x6x6 cube and the 24 greys
(entries 16-255), which every xterm-like terminal shows alike; the 16 system
colours (0-15) are left out because each terminal chooses its own. In 16
colours it is drawn with the 16 standard colours, as xterm shows them.

The nearest entry by CIEDE2000 is looked up in a table of 64 x 64 x 64
cells, one per colour with each channel cut to its top six bits, holding the
entry nearest to the middle of that cell. Building the tables takes a while,
so they ship with the package (`terminal_palette.bin`, written by
`python -m zorvane_picture.colour.palette_tables`); reading them needs no NumPy.
"""

from __future__ import annotations

import os
import zlib
from functools import cache
from typing import Literal

from .._engine import XTERM_COLOURS

#: Bits kept of each channel to find a colour's cell in the tables.
TABLE_BITS = 6
TABLE_CELLS = 1 << (3 * TABLE_BITS)
TABLE_FILE = os.path.join(os.path.dirname(__file__), "terminal_palette.bin")

FixedSystem = Literal["256", "16"]

#: The colour numbers a picture may use in each fixed colour system.
ENTRIES: dict[FixedSystem, range] = {"256": range(16, 256), "16": range(16)}


def xterm_rgb(number: int) -> tuple[int, int, int]:
    """The RGB that xterm shows for colour `number` (0-255), as the engine
    holds it."""
    red, green, blue = XTERM_COLOURS[3 * number : 3 * number + 3]
    return red, green, blue


#: The 16 standard colours as xterm shows them by default.
STANDARD_COLOURS = tuple(xterm_rgb(number) for number in range(16))


@cache
def table(system: FixedSystem) -> bytes:
    """The shipped table of `system`: the colour number for each cell."""
    with open(TABLE_FILE, "rb") as file:
        raw = zlib.decompress(file.read())
    return raw[:TABLE_CELLS] if system == "256" else raw[TABLE_CELLS:]
