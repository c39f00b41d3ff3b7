"""Every call the in-process benchmarks make into zorvane_picture, in one
place: its Python interface is being reworked, and this is what to adapt."""

from __future__ import annotations

import importlib

from PIL import Image
from rich.console import ConsoleRenderable

from zorvane_picture import Picture, prepare
from zorvane_picture.cells.text import ansi_bytes

# Module-level caches that make a second picture cheaper than the first:
# (module, dict name). A name that is gone is skipped.
_CACHES = [
    ("zorvane_picture.renderable.picture", "_cells"),
]


def direct_bytes(picture: Image.Image, cols: int, lines: int, color_system: str = "truecolor") -> bytes:
    """A decoded picture, fitted to cols × lines cells, as the bytes the
    viewer writes."""
    return ansi_bytes(prepare(picture, cols, lines, color_system=color_system), color_system)


def renderable(picture: Image.Image, cols: int, lines: int) -> ConsoleRenderable:
    """The Rich renderable of a decoded picture at cols × lines cells; it is
    fitted when first rendered, and keeps the fitted picture."""
    return Picture(picture, width=cols, height=lines)


def clear_caches() -> None:
    for module_name, name in _CACHES:
        cache = getattr(importlib.import_module(module_name), name, None)
        if isinstance(cache, dict):
            cache.clear()
