"""The picture as terminal escape sequences, straight from the indices.

Writes what Rich writes for a `Picture` (one SGR sequence, the run's blocks
and a reset per run of equal cells, a newline per line) without building a
Segment per run: the text of each distinct colour pair is made once, and the
cells are composed with NumPy.
"""

from __future__ import annotations

from typing import IO

import numpy as np
import numpy.typing as npt
from rich.color import ColorSystem

from .cells import LOWER_HALF, block_and_colours, find_runs
from .colours import colour_system, entry_codes
from .prepare import TRANSPARENT, Prepared

RESET = "\x1b[0m"


def _objects(items: list[bytes]) -> npt.NDArray[np.object_]:
    array = np.empty(len(items), object)
    array[:] = items
    return array


_RESET = RESET.encode()
_LOWER = LOWER_HALF.encode()
# Per (colour system, palette): each entry's opening of an SGR sequence with
# its foreground, and its background with the first block. An animation with
# one palette finds them here frame after frame.
_entry_pieces: dict[tuple[ColorSystem, tuple[str, ...]], tuple[npt.NDArray[np.object_], npt.NDArray[np.object_]]] = {}


_DECIMAL = _objects([str(value).encode() for value in range(256)])


def _truecolor_pieces(palette: list[str]) -> tuple[npt.NDArray[np.object_], npt.NDArray[np.object_]] | None:
    # "#rrggbb" texts straight to "38;2;r;g;b" and "48;2;r;g;b", as Rich
    # renders them in truecolor, composed with NumPy instead of per entry.
    try:
        rgb = np.frombuffer(bytes.fromhex("".join(text[1:] if text != TRANSPARENT else "000000" for text in palette)), np.uint8)
    except ValueError:
        return None
    if len(rgb) != 3 * len(palette) or any(len(text) != 7 for text in palette if text != TRANSPARENT):
        return None
    r, g, b = (_DECIMAL[rgb[i::3]] for i in range(3))
    digits = r + b";" + g + b";" + b
    return b"\x1b[38;2;" + digits + b";", b"48;2;" + digits + ("m" + LOWER_HALF).encode()


def _pieces(palette: list[str], system: ColorSystem) -> tuple[npt.NDArray[np.object_], npt.NDArray[np.object_]]:
    key = (system, tuple(palette))
    found = _entry_pieces.get(key)
    if found is None:
        found = _truecolor_pieces(palette) if system is ColorSystem.TRUECOLOR else None
        if found is None:
            foreground, background = entry_codes(palette, system)
            found = (
                _objects([f"\x1b[{code};".encode() for code in foreground]),
                _objects([f"{code}m{LOWER_HALF}".encode() for code in background]),
            )
        if len(_entry_pieces) >= 8:
            _entry_pieces.pop(next(iter(_entry_pieces)))
        _entry_pieces[key] = found
    return found


def ansi_bytes(prepared: Prepared, color_system: str | ColorSystem | None = "truecolor") -> bytes:
    """The picture as UTF-8 text with escape sequences for `color_system`
    ("truecolor", "256", "standard"/"16", or None for the blocks alone), each
    line ended by a newline. Each cell gets exactly the colours a Rich
    console with that colour system prints for `Picture(prepared)`."""
    system = None if color_system is None else colour_system(color_system)
    palette = prepared.palette
    runs = find_runs(prepared)
    pairs = runs.pairs
    lines, width = pairs.shape
    count = len(palette)

    # The distinct colour pairs, numbered 0..k-1 without sorting the cells.
    present = np.zeros(count * count, bool)
    present[pairs.ravel()] = True
    distinct = np.flatnonzero(present)
    number = np.empty(count * count, np.intp)
    number[distinct] = np.arange(len(distinct))
    lower, upper = np.divmod(distinct, count)

    # Per distinct pair: the opening sequence with the first block, the block,
    # and the reset that closes a run.
    blocks = np.empty(len(distinct), object)
    blocks.fill(_LOWER)
    resets = np.empty(len(distinct), object)
    resets.fill(_RESET if system is not None else b"")
    if system is None:
        openings = blocks.copy()
    else:
        fronts, backs = _pieces(palette, system)
        openings = fronts[lower] + backs[upper]
    transparent = np.array([text == TRANSPARENT for text in palette], bool)
    for k in np.flatnonzero(transparent[lower] | transparent[upper]).tolist():
        block, front, back = block_and_colours(palette[lower[k]], palette[upper[k]])
        blocks[k] = block.encode()
        if system is None:
            openings[k] = block.encode()
            continue
        codes = [entry_codes([text], system)[i][0] for i, text in ((0, front), (1, back)) if text is not None]
        openings[k] = f"\x1b[{';'.join(codes)}m{block}".encode() if codes else block.encode()
        if not codes:
            resets[k] = b""

    # 0: inside a run, 1: last of a run, 2: first of a run, 3: a run of one.
    table = np.concatenate([blocks, blocks + resets, openings, openings + resets])
    kind = np.zeros(lines * width, np.intp)
    kind[runs.starts] = 2
    kind[runs.starts + runs.lengths - 1] += 1
    pieces = np.empty((lines, width + 1), object)
    pieces[:, :width] = table[kind.reshape(lines, width) * len(distinct) + number[pairs]]
    pieces[:, width] = b"\n"
    return b"".join(pieces.ravel().tolist())


def ansi_text(prepared: Prepared, color_system: str | ColorSystem | None = "truecolor") -> str:
    """ansi_bytes() as a str: what a Rich console with `color_system` prints
    for `Picture(prepared)`, byte for byte."""
    return ansi_bytes(prepared, color_system).decode()


def write(prepared: Prepared, file: IO[bytes], color_system: str | ColorSystem | None = "truecolor") -> None:
    """Writes ansi_bytes() to a binary file and flushes it."""
    file.write(ansi_bytes(prepared, color_system))
    file.flush()
