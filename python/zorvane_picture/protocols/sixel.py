"""Sixel images, made by the picture engine (C++): a palette of up to 256
registers chosen for each picture (fewer where the terminal has fewer),
bands of six pixel rows with runs repeated, a transparent background."""

from __future__ import annotations

from collections.abc import Callable

from PIL import Image

from .. import engine
from ..options import RGB
from ..terminal.tmux import unwrapped


def sixel_image(picture: Image.Image, registers: int, background: RGB | None,
                wrap: Callable[[bytes], bytes] = unwrapped) -> bytes:  # fmt: skip
    """The sixel image of `picture` (8-bit L, LA, RGB or RGBA)."""
    return wrap(engine.sixel(engine.Pixels.of(picture), max(2, min(256, registers)), background))
