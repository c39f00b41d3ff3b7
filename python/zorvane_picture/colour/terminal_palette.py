"""The terminal's own palettes, and the tables that give each colour's
nearest entry in them, as the engine holds them.

In 256 colours a picture is drawn with the 6x6x6 cube and the 24 greys
(entries 16-255), which every xterm-like terminal shows alike; the 16 system
colours (0-15) are left out because each terminal chooses its own. In 16
colours it is drawn with the 16 standard colours, as xterm shows them.

The nearest entry by CIEDE2000 is looked up in a table of 64 x 64 x 64
cells, one per colour with each channel cut to its top six bits, holding the
entry nearest to the middle of that cell. The tables are compiled into the
engine (scripts/nearest_colour_tables.py makes them); the engine looks
colours up in them itself, and they are read here only to be checked.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Literal

from .._engine import NEAREST_COLOURS, XTERM_COLOURS

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

FixedSystem = Literal["256", "16"]

#: Bits kept of each channel to find a colour's cell in the tables.
TABLE_BITS = 6
TABLE_CELLS = 1 << (3 * TABLE_BITS)
#: The colour numbers a picture may use in each fixed colour system.
ENTRIES: dict[FixedSystem, range] = {"256": range(16, 256), "16": range(16)}


def xterm_rgb(number: int) -> tuple[int, int, int]:
    """The RGB that xterm shows for colour `number` (0-255), as the engine
    holds it."""
    red, green, blue = XTERM_COLOURS[3 * number : 3 * number + 3]
    return red, green, blue


#: The 16 standard colours as xterm shows them by default.
STANDARD_COLOURS = tuple(xterm_rgb(number) for number in range(16))


def table(system: FixedSystem) -> memoryview:
    """The engine's table of `system`: the colour number for each cell."""
    return NEAREST_COLOURS[:TABLE_CELLS] if system == "256" else NEAREST_COLOURS[TABLE_CELLS:]


def xterm_colour_array() -> npt.NDArray[np.uint8]:
    """The RGB of all 256 xterm colour numbers, as a (256, 3) array."""
    import numpy as np

    return np.frombuffer(XTERM_COLOURS, np.uint8).reshape(256, 3)
