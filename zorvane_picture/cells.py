"""Runs of equal cells and the half block that draws each colour pair.

A cell shows its lower pixel as the foreground of a lower half block and its
upper pixel as the background. A transparent pixel must show the terminal's
background, so a cell whose lower pixel is transparent is drawn as an upper
half block in the upper pixel's colour, and a fully transparent one as a space.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from .prepare import TRANSPARENT, Prepared

LOWER_HALF = "\u2584"
UPPER_HALF = "\u2580"
BLANK = " "


@dataclass(frozen=True)
class Runs:
    """Runs of equal cells, line by line, in drawing order.

    `starts` are the cell positions (line * width + column) where runs begin;
    `lengths` their lengths; `line_runs[i]` the number of runs on line i."""

    starts: npt.NDArray[np.intp]
    lengths: npt.NDArray[np.intp]
    line_runs: npt.NDArray[np.intp]
    pairs: npt.NDArray[np.int64]  # (lines, width): lower * len(palette) + upper


def pair_codes(prepared: Prepared) -> npt.NDArray[np.int64]:
    """Each cell's colour pair as one number: lower * len(palette) + upper."""
    indices = prepared.indices
    return indices[1::2] * len(prepared.palette) + indices[0::2]


def find_runs(prepared: Prepared) -> Runs:
    """Where runs of cells with the same colour pair start, and how long they are."""
    pairs = pair_codes(prepared)
    lines, width = pairs.shape
    starts_mask = np.ones(pairs.shape, bool)
    np.not_equal(pairs[:, 1:], pairs[:, :-1], out=starts_mask[:, 1:])
    starts = np.flatnonzero(starts_mask)
    lengths = np.diff(starts, append=lines * width)
    line_runs = np.count_nonzero(starts_mask, axis=1)
    return Runs(starts, lengths, line_runs, pairs)


def block_and_colours(lower: str, upper: str) -> tuple[str, str | None, str | None]:
    """The character that draws a cell and its (foreground, background)
    colour texts; None where the terminal's own colour shows."""
    if lower == TRANSPARENT:
        if upper == TRANSPARENT:
            return BLANK, None, None
        return UPPER_HALF, upper, None
    if upper == TRANSPARENT:
        return LOWER_HALF, lower, None
    return LOWER_HALF, lower, upper
