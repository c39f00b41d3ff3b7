"""The terminal's own palettes, and each colour's nearest entry in them.

In 256 colours a picture is drawn with the 6x6x6 cube and the 24 greys
(entries 16-255), which every xterm-like terminal shows alike; the 16 system
colours (0-15) are left out because each terminal chooses its own. In 16
colours it is drawn with the 16 standard colours, as xterm shows them.

The nearest entry by CIEDE2000 is looked up in a table of 64 x 64 x 64
cells, one per colour with each channel cut to its top six bits, holding the
entry nearest to the middle of that cell. Building the tables takes a while,
so they ship with the package (`terminal_palette.bin`, written by
`python -m zorvane_picture.terminal_palette`).
"""

from __future__ import annotations

import sys
import zlib
from functools import cache
from pathlib import Path
from typing import Literal

import numpy as np
import numpy.typing as npt
from PIL import Image

#: Bits kept of each channel to find a colour's cell in the tables.
TABLE_BITS = 6
TABLE_CELLS = 1 << (3 * TABLE_BITS)
TABLE_FILE = Path(__file__).with_name("terminal_palette.bin")

FixedSystem = Literal["256", "16"]

#: xterm's levels of the 6x6x6 cube, and its grey ramp.
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)
GREY_LEVELS = tuple(8 + 10 * step for step in range(24))
#: The 16 standard colours as xterm shows them by default.
STANDARD_COLOURS = (
    (0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205), (229, 229, 229),
    (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255),
    (255, 255, 255),
)  # fmt: skip


def xterm_colours() -> npt.NDArray[np.uint8]:
    """The RGB of all 256 xterm colour numbers, as a (256, 3) array."""
    cube = [(r, g, b) for r in CUBE_LEVELS for g in CUBE_LEVELS for b in CUBE_LEVELS]
    greys = [(level, level, level) for level in GREY_LEVELS]
    return np.array([*STANDARD_COLOURS, *cube, *greys], np.uint8)


#: The colour numbers a picture may use in each fixed colour system.
ENTRIES: dict[FixedSystem, range] = {"256": range(16, 256), "16": range(16)}
#: How far apart the palette's neighbouring levels are, roughly: the size of
#: the ordered dither's nudges.
DITHER_STEP: dict[FixedSystem, float] = {"256": 40.0, "16": 128.0}


def cell_centres() -> npt.NDArray[np.float64]:
    """The colour in the middle of each table cell, in table order (red
    slowest), as (TABLE_CELLS, 3)."""
    step = 1 << (8 - TABLE_BITS)
    levels = np.arange(1 << TABLE_BITS) * step + (step - 1) / 2
    r, g, b = np.meshgrid(levels, levels, levels, indexing="ij")
    return np.stack([r.ravel(), g.ravel(), b.ravel()], axis=1)


def build_table(system: FixedSystem, chunk: int = 4096) -> npt.NDArray[np.uint8]:
    """The nearest entry of `system` (by CIEDE2000) to the middle of each cell."""
    from .colour_difference import ciede2000, srgb_to_lab

    numbers = np.array(ENTRIES[system])
    entries = srgb_to_lab(xterm_colours()[numbers])
    centres = srgb_to_lab(cell_centres())
    table = np.empty(TABLE_CELLS, np.uint8)
    for start in range(0, TABLE_CELLS, chunk):
        distances = ciede2000(centres[start : start + chunk, None, :], entries[None, :, :])
        table[start : start + chunk] = numbers[distances.argmin(axis=1)]
    return table


@cache
def table(system: FixedSystem) -> npt.NDArray[np.uint8]:
    """The shipped table of `system`: the colour number for each cell."""
    raw = np.frombuffer(zlib.decompress(TABLE_FILE.read_bytes()), np.uint8)
    return raw[: TABLE_CELLS] if system == "256" else raw[TABLE_CELLS:]


def cell_index(rgb: npt.NDArray[np.uint8]) -> npt.NDArray[np.intp]:
    """Each pixel's table cell, from (..., 3) 0-255 channels."""
    shift = 8 - TABLE_BITS
    r = (rgb[..., 0] >> shift).astype(np.intp)
    g = (rgb[..., 1] >> shift).astype(np.intp)
    b = (rgb[..., 2] >> shift).astype(np.intp)
    index: npt.NDArray[np.intp] = (r << (2 * TABLE_BITS)) | (g << TABLE_BITS) | b
    return index


# An 8x8 Bayer matrix: thresholds spread evenly in every neighbourhood, the
# same in every frame, so an animation's dithered areas do not shimmer.
_BAYER = np.array(
    [[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26], [12, 44, 4, 36, 14, 46, 6, 38],
     [60, 28, 52, 20, 62, 30, 54, 22], [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
     [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]]
)  # fmt: skip


def ordered_nudges(shape: tuple[int, int], step: float) -> npt.NDArray[np.int16]:
    """Per pixel of a picture of `shape`, the ordered dither's nudge for a
    palette whose neighbouring levels are about `step` apart, added to every
    channel before the lookup."""
    thresholds = (_BAYER + 0.5) / 64 - 0.5
    tiles = np.tile(thresholds, ((shape[0] + 7) // 8, (shape[1] + 7) // 8))[: shape[0], : shape[1]]
    nudges: npt.NDArray[np.int16] = np.rint(tiles * step).astype(np.int16)
    return nudges


def nudged(rgb: npt.NDArray[np.uint8], step: float) -> npt.NDArray[np.uint8]:
    """An (H, W, 3) picture with the ordered dither's nudges added."""
    moved = rgb.astype(np.int16) + ordered_nudges((rgb.shape[0], rgb.shape[1]), step)[..., None]
    result: npt.NDArray[np.uint8] = np.clip(moved, 0, 255).astype(np.uint8)
    return result


def nearest(rgb: npt.NDArray[np.uint8], system: FixedSystem, ordered: bool = False) -> npt.NDArray[np.uint8]:
    """The colour number of `system` nearest to each pixel of an (H, W, 3) picture."""
    if ordered:
        rgb = nudged(rgb, DITHER_STEP[system])
    numbers: npt.NDArray[np.uint8] = table(system)[cell_index(rgb)]
    return numbers


def palette_image(colours: npt.NDArray[np.uint8]) -> Image.Image:
    """A palette picture holding (N, 3) `colours`, N at most 256, for
    Pillow's quantize(palette=...)."""
    palette = Image.new("P", (1, 1))
    # Filled up to 256 entries with copies of the first, so nothing maps past the end.
    filled = np.concatenate([colours, np.repeat(colours[:1], 256 - len(colours), axis=0)])
    palette.putpalette(filled.ravel().tolist())
    return palette


def onto(rgb: npt.NDArray[np.uint8], colours: npt.NDArray[np.uint8], diffuse: bool) -> npt.NDArray[np.intp]:
    """Per pixel of an (H, W, 3) picture, the index of the entry of (N, 3)
    `colours` it is drawn with: the nearest, or with Floyd-Steinberg error
    diffusion (Pillow's, which measures in RGB)."""
    dither = Image.Dither.FLOYDSTEINBERG if diffuse else Image.Dither.NONE
    mapped = Image.fromarray(rgb, "RGB").quantize(palette=palette_image(colours), dither=dither)
    positions: npt.NDArray[np.intp] = np.minimum(np.asarray(mapped, np.intp), len(colours) - 1)
    return positions


def diffused(rgb: npt.NDArray[np.uint8], system: FixedSystem) -> npt.NDArray[np.uint8]:
    """The colour numbers of an (H, W, 3) picture mapped onto `system` with
    Floyd-Steinberg error diffusion."""
    numbers = np.array(ENTRIES[system])
    result: npt.NDArray[np.uint8] = numbers[onto(rgb, xterm_colours()[numbers], diffuse=True)].astype(np.uint8)
    return result


def write_tables(path: Path = TABLE_FILE) -> None:
    """Builds both tables and writes them, compressed, to `path`."""
    path.write_bytes(zlib.compress(np.concatenate([build_table("256"), build_table("16")]).tobytes(), 9))


if __name__ == "__main__":
    write_tables(Path(sys.argv[1]) if len(sys.argv) > 1 else TABLE_FILE)
