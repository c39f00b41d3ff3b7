"""The picture as terminal escape sequences, without Rich.

The engine writes what Rich prints for a `Picture`: one SGR sequence, the
run's blocks and a reset per run of equal cells, a newline per line.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from .. import engine
from ..options import ColorSystem, color_system_of
from .prepared import Prepared

if TYPE_CHECKING:
    from ..protocols.pixel_picture import PixelPicture


def ansi_bytes(prepared: Prepared | PixelPicture, color_system: ColorSystem | str | None = "truecolor") -> bytes:
    """The picture as UTF-8 text with escape sequences for `color_system`
    ("truecolor", "256", "16"/"standard", or None for the blocks alone),
    each line ended by a newline. Each cell gets exactly the colours a Rich
    console with that colour system prints for `Picture(prepared)`. A
    picture made for a protocol (prepare(protocol=...)) is its sequence,
    written over the lines it covers, the cursor left below it."""
    if not isinstance(prepared, Prepared):
        return prepared.framed()
    # Without colours the blocks alone are written, from the keys as they are.
    shown = prepared if color_system is None else prepared.for_system(color_system_of(color_system))
    return engine.text(shown.key_view, None if color_system is None else shown.color_system)


def ansi_text(prepared: Prepared | PixelPicture, color_system: ColorSystem | str | None = "truecolor") -> str:
    """ansi_bytes() as a str: what a Rich console with `color_system` prints
    for `Picture(prepared)`, byte for byte."""
    return ansi_bytes(prepared, color_system).decode()


def indented(text: bytes, spaces: int) -> bytes:
    """Lines of `text`, each ended by a newline, moved `spaces` cells right
    (a centred picture, its title too)."""
    if spaces <= 0:
        return text
    pad = b" " * spaces
    return pad + text[:-1].replace(b"\n", b"\n" + pad) + text[-1:]
