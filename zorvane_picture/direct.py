"""The picture as terminal escape sequences, composed with NumPy.

Writes what Rich prints for a `Picture` (one SGR sequence, the run's blocks
and a reset per run of equal cells, a newline per line) without Rich and
without a Python loop per cell or per colour. Each cell's bytes are laid out
in a fixed-width row of 4-byte words (the opening, each colour's numbers,
the block, the reset, the line end), each word gathered from a small table,
and the zero bytes that pad them are dropped at the end: escape sequences
never hold a zero byte. In truecolor the tables are indexed by channel
value, so any number of colours costs the same.
"""

from __future__ import annotations

from collections.abc import Sequence
from functools import cache
from typing import IO

import numpy as np
import numpy.typing as npt

from .cells import BLOCKS, cell_colours, run_edges
from .options import ColourSystem, colour_system
from .prepared import TRANSPARENT_KEY, Prepared

RESET = "\x1b[0m"
#: Cells composed at a time: the working rows stay within the processor's cache.
CHUNK_CELLS = 4096

Words = npt.NDArray[np.uint32]


def words(texts: Sequence[bytes]) -> Words:
    """Byte strings as rows of 4-byte words, padded with zero bytes."""
    width = -(-max(len(text) for text in texts) // 4)
    table = np.zeros((len(texts), 4 * width), np.uint8)
    for row, text in enumerate(texts):
        table[row, : len(text)] = np.frombuffer(text, np.uint8)
    return table.view(np.uint32)


def _fixed_code(number: int, foreground: bool) -> bytes:
    # What Rich writes for "color(N)": standard codes below 16, else 38;5;N.
    first = 3 if foreground else 4
    if number < 8:
        return f"{first}{number}".encode()
    if number < 16:
        return f"{first + 6}{number - 8}".encode()
    return f"{first}8;5;{number}".encode()


@cache
def _tables() -> dict[str, Words]:
    # Blocks after the "m" that ends an opening, or without it inside a run.
    blocks = [(b"m" if opening else b"") + block.encode() for block in BLOCKS for opening in (False, True)]
    return {
        "decimal;": words([b"%d;" % value for value in range(256)]),
        "decimal": words([b"%d" % value for value in range(256)]),
        "fixed foreground": words([_fixed_code(number, True) for number in range(256)]),
        "fixed background": words([b";" + _fixed_code(number, False) for number in range(256)]),
        "blocks": words(blocks),
    }


class _Rows:
    """One chunk's cells as rows of words: fields are added in order, then
    laid out side by side, each word of a field present or zero."""

    def __init__(self) -> None:
        self._fields: list[tuple[Words, npt.NDArray[np.integer] | None, npt.NDArray[np.bool_] | None]] = []

    def constant(self, text: bytes, present: npt.NDArray[np.bool_]) -> None:
        self._fields.append((words([text]), None, present))

    def field(self, table: Words, index: npt.NDArray[np.integer], present: npt.NDArray[np.bool_] | None) -> None:
        self._fields.append((table, index, present))

    def written(self, cells: int) -> bytes:
        rows = np.empty((cells, sum(table.shape[1] for table, _, _ in self._fields)), np.uint32)
        at = 0
        for table, index, present in self._fields:
            for word in range(table.shape[1]):
                target = rows[:, at]
                if index is None:
                    target[:] = table[0, word]
                else:
                    np.take(table[:, word], index, out=target)
                if present is not None:
                    target *= present
                at += 1
        data = rows.view(np.uint8).ravel()
        written: bytes = data[data != 0].tobytes()
        return written


def _compose(prepared: Prepared, system: ColourSystem | None, first_line: int, last_line: int) -> bytes:
    tables = _tables()
    cells = cell_colours(prepared.keys[2 * first_line : 2 * last_line])
    starts, ends = run_edges(cells.pairs)
    kind = cells.kind.ravel()
    line_end = np.zeros(cells.kind.shape, bool)
    line_end[:, -1] = True
    rows = _Rows()
    if system is None:
        rows.field(tables["blocks"], 2 * kind, None)
    else:
        visible = kind != 2
        opening = starts.ravel() & visible
        foreground = cells.foreground.ravel()
        background = cells.background.ravel()
        with_background = opening & (background != TRANSPARENT_KEY)
        if system == "truecolor":
            rows.constant(b"\x1b[38;2;", opening)
            rows.field(tables["decimal;"], (foreground >> 16) & 0xFF, opening)
            rows.field(tables["decimal;"], (foreground >> 8) & 0xFF, opening)
            rows.field(tables["decimal"], foreground & 0xFF, opening)
            rows.constant(b";48;2;", with_background)
            rows.field(tables["decimal;"], (background >> 16) & 0xFF, with_background)
            rows.field(tables["decimal;"], (background >> 8) & 0xFF, with_background)
            rows.field(tables["decimal"], background & 0xFF, with_background)
        else:
            rows.constant(b"\x1b[", opening)
            rows.field(tables["fixed foreground"], foreground & 0xFF, opening)
            rows.field(tables["fixed background"], background & 0xFF, with_background)
        rows.field(tables["blocks"], 2 * kind + opening, None)
        rows.constant(RESET.encode(), ends.ravel() & visible)
    rows.constant(b"\n", line_end.ravel())
    return rows.written(kind.size)


def ansi_bytes(prepared: Prepared, color_system: ColourSystem | str | None = "truecolor") -> bytes:
    """The picture as UTF-8 text with escape sequences for `color_system`
    ("truecolor", "256", "16"/"standard", or None for the blocks alone),
    each line ended by a newline. Each cell gets exactly the colours a Rich
    console with that colour system prints for `Picture(prepared)`."""
    system = None if color_system is None else colour_system(color_system)
    if system is not None:
        prepared = prepared.for_system(system)
        system = prepared.color_system
    lines_per_chunk = max(1, CHUNK_CELLS // max(1, prepared.width))
    return b"".join(
        _compose(prepared, system, first, min(first + lines_per_chunk, prepared.lines))
        for first in range(0, prepared.lines, lines_per_chunk)
    )


def ansi_text(prepared: Prepared, color_system: ColourSystem | str | None = "truecolor") -> str:
    """ansi_bytes() as a str: what a Rich console with `color_system` prints
    for `Picture(prepared)`, byte for byte."""
    return ansi_bytes(prepared, color_system).decode()


def write(prepared: Prepared, file: IO[bytes], color_system: ColourSystem | str | None = "truecolor") -> None:
    """Writes ansi_bytes() to a binary file and flushes it."""
    file.write(ansi_bytes(prepared, color_system))
    file.flush()
