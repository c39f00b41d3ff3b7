"""Frames and palettes shared by the parent and every measuring subprocess.

Both sides rebuild the inputs from the same seeds instead of shipping arrays
between processes, so each subprocess starts from the same heap shape.
"""

import numpy as np

PALETTE_SIZE = 256
SEED = 20240611

# name -> (rows, cols)
FRAMES = {
    "tiny": (20, 40),
    "terminal": (120, 200),
    "large": (1000, 1000),
    "huge": (2000, 2000),
}

# Frames whose peak memory is measured; on smaller ones a page of RSS noise
# outweighs the whole result.
MEMORY_FRAMES = ("large", "huge")

# Frames rendered a second time with the mixed-width palette.
NON_ASCII_FRAMES = ("terminal", "large")

# One of each storage kind CPython can pick beyond ASCII: Latin-1, UCS-2, UCS-4.
_WIDE_MARKS = ("é", "漢", "🙂")


def ascii_palette():
    rng = np.random.default_rng(SEED)
    colours = rng.integers(0, 256, size=(PALETTE_SIZE, 3)).tolist()
    return [f"rgb({r},{g},{b})" for r, g, b in colours]


def non_ascii_palette():
    """Every third entry carries a non-ASCII character, cycling through the kinds."""
    palette = ascii_palette()
    for n, i in enumerate(range(0, PALETTE_SIZE, 3)):
        mark = _WIDE_MARKS[n % len(_WIDE_MARKS)]
        palette[i] = palette[i].replace("(", "(" + mark, 1)
    return palette


def palette(kind):
    return {"ascii": ascii_palette, "non_ascii": non_ascii_palette}[kind]()


def image(frame):
    rows, cols = FRAMES[frame]
    # A per-frame seed keeps a frame's pixels stable when other frames are deselected.
    rng = np.random.default_rng([SEED, rows, cols])
    return rng.integers(0, PALETTE_SIZE, size=(rows, cols), dtype=np.int64)


def cell_count(frame):
    rows, cols = FRAMES[frame]
    return (rows // 2) * (cols + 1)
