"""Finding a picture a terminal drew in a screenshot of its window, and how
far its colours are from the source's."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
from PIL import Image

from zorvane_picture.colour.difference import ciede2000, srgb_to_lab


@dataclass(frozen=True)
class Shown:
    """Where the picture was found, and how it differs from the source."""

    offset: tuple[int, int]
    size: tuple[int, int]
    differing_pixels: int
    mean_ciede2000: float
    max_ciede2000: float

    @property
    def exact(self) -> bool:
        return self.differing_pixels == 0

    def __str__(self) -> str:
        return (
            f"{self.size[0]}x{self.size[1]} at {self.offset}: {self.differing_pixels} pixels differ, "
            f"CIEDE2000 mean {self.mean_ciede2000:.3f}, max {self.max_ciede2000:.3f}"
        )


def drawn_box(screenshot: Image.Image) -> tuple[int, int, int, int] | None:
    """The smallest box (left, top, right, bottom) holding every pixel that is
    not the window's background, the colour of its bottom-right corner (where
    a test draws nothing), or None for an empty window."""
    pixels = np.asarray(screenshot.convert("RGB"))
    drawn = np.any(pixels != pixels[-1, -1], axis=-1)
    rows, columns = np.flatnonzero(drawn.any(axis=1)), np.flatnonzero(drawn.any(axis=0))
    if rows.size == 0:
        return None
    return (int(columns[0]), int(rows[0]), int(columns[-1]) + 1, int(rows[-1]) + 1)


def compare_shown(screenshot: Image.Image, source: Image.Image) -> Shown | None:
    """The source found in the screenshot by what was drawn there, compared
    pixel by pixel; None when nothing was drawn. The source's border must
    differ from the window's background, so that the drawn box is its own."""
    box = drawn_box(screenshot)
    if box is None:
        return None
    left, top, right, bottom = box
    region = np.asarray(screenshot.convert("RGB").crop((left, top, left + source.width, top + source.height)))
    expected = np.asarray(source.convert("RGB"))
    difference = ciede2000(srgb_to_lab(region), srgb_to_lab(expected))
    return Shown(
        offset=(left, top),
        size=(right - left, bottom - top),
        differing_pixels=int(np.any(region != expected, axis=-1).sum()),
        mean_ciede2000=float(difference.mean()),
        max_ciede2000=float(difference.max()),
    )
