"""Making the engine's nearest-colour tables (src/engine/nearest_colours.bin),
with NumPy; the build compiles the file into the engine.

    python scripts/nearest_colour_tables.py [PATH]

Each cell of 64 x 64 x 64 (each channel cut to six bits) gets the colour
number of the fixed system nearest, by CIEDE2000, to the middle of the cell:
the 256-colour table, then the 16-colour one.
"""

from __future__ import annotations

import sys
from pathlib import Path

import numpy as np
import numpy.typing as npt

from zorvane_picture.colour.difference import ciede2000, srgb_to_lab
from zorvane_picture.colour.terminal_palette import ENTRIES, TABLE_BITS, TABLE_CELLS, FixedSystem, xterm_colour_array

TABLE_FILE = Path(__file__).resolve().parent.parent / "src" / "engine" / "nearest_colours.bin"


def cell_centres() -> npt.NDArray[np.float64]:
    """The colour in the middle of each table cell, in table order (red
    slowest), as (TABLE_CELLS, 3)."""
    step = 1 << (8 - TABLE_BITS)
    levels = np.arange(1 << TABLE_BITS) * step + (step - 1) / 2
    r, g, b = np.meshgrid(levels, levels, levels, indexing="ij")
    return np.stack([r.ravel(), g.ravel(), b.ravel()], axis=1)


def build_table(system: FixedSystem, chunk: int = 4096) -> npt.NDArray[np.uint8]:
    """The nearest entry of `system` (by CIEDE2000) to the middle of each cell."""
    numbers = np.array(ENTRIES[system])
    entries = srgb_to_lab(xterm_colour_array()[numbers])
    centres = srgb_to_lab(cell_centres())
    table = np.empty(TABLE_CELLS, np.uint8)
    for start in range(0, TABLE_CELLS, chunk):
        distances = ciede2000(centres[start : start + chunk, None, :], entries[None, :, :])
        table[start : start + chunk] = numbers[distances.argmin(axis=1)]
    return table


def write_tables(path: Path = TABLE_FILE) -> None:
    """Builds both tables and writes them to `path`."""
    path.write_bytes(np.concatenate([build_table("256"), build_table("16")]).tobytes())


if __name__ == "__main__":
    write_tables(Path(sys.argv[1]) if len(sys.argv) > 1 else TABLE_FILE)
