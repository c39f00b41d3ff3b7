"""The picture package's escape writer as it was before the engine: NumPy
composing each cell's bytes as rows of 4-byte words (gathered from tables by
channel value), rare cells patched, zero bytes dropped at the end. Kept here
as the baseline the engine's writer is measured against: it writes the same
bytes (benchmarks/engine_speed.py checks that it still does)."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from functools import cache

import numpy as np
import numpy.typing as npt

Keys = npt.NDArray[np.int32]
KEY_BITS = 25
TRANSPARENT_KEY = 1 << 24

LOWER_HALF = "\u2584"
UPPER_HALF = "\u2580"
BLANK = " "
#: The characters of the three kinds of cell.
BLOCKS = (LOWER_HALF, UPPER_HALF, BLANK)


def cell_pairs(keys: Keys) -> npt.NDArray[np.int64]:
    """Each cell's pair number, (lines, width), from keys with an even number of rows."""
    pairs: npt.NDArray[np.int64] = (keys[1::2].astype(np.int64) << KEY_BITS) | keys[0::2]
    return pairs


def shown(lower: Keys, upper: Keys) -> tuple[npt.NDArray[np.uint8], Keys, Keys]:
    """Per cell of `lower` and `upper` pixel keys: its kind (an index into
    BLOCKS), and the keys its foreground and background show
    (TRANSPARENT_KEY where the terminal's colour shows)."""
    lower_clear = lower == TRANSPARENT_KEY
    kind = lower_clear.astype(np.uint8) + (lower_clear & (upper == TRANSPARENT_KEY))
    foreground = np.where(lower_clear, upper, lower)
    background = np.where(lower_clear, TRANSPARENT_KEY, upper)
    return kind, foreground, background


def run_edges(pairs: npt.NDArray[np.int64]) -> tuple[npt.NDArray[np.bool_], npt.NDArray[np.bool_]]:
    """Where runs of equal cells start and where they end, line by line."""
    starts = np.ones(pairs.shape, bool)
    np.not_equal(pairs[:, 1:], pairs[:, :-1], out=starts[:, 1:])
    ends = np.ones(pairs.shape, bool)
    ends[:, :-1] = starts[:, 1:]
    return starts, ends


RESET = "\x1b[0m"
#: Cells composed at a time: the working rows stay within the processor's cache.
CHUNK_CELLS = 4096

Words = npt.NDArray[np.uint32]


def words(texts: Sequence[bytes]) -> Words:
    """Byte strings as rows of 4-byte words, padded with zero bytes."""
    width = 4 * -(-max(len(text) for text in texts) // 4)
    padded = b"".join(text.ljust(width, b"\0") for text in texts)
    return np.frombuffer(padded, np.uint32).reshape(len(texts), width // 4)


def _fixed_code(number: int, foreground: bool) -> bytes:
    # What Rich writes for "color(N)": standard codes below 16, else 38;5;N.
    first = 3 if foreground else 4
    if number < 8:
        return f"{first}{number}".encode()
    if number < 16:
        return f"{first + 6}{number - 8}".encode()
    return f"{first}8;5;{number}".encode()


@dataclass(frozen=True)
class _Layout:
    """Where a colour system's words go in a cell's row: the opening
    sequence (its background part, ending in "m", last), the block, the reset."""

    template: Words  # one row: the constant words, zero where numbers go
    background: slice
    block: int
    reset: int


def _layout(parts: Sequence[bytes | int], background_words: int) -> _Layout:
    # Texts are constant words; a number is that many words gathered later.
    row: list[int] = []
    for part in parts:
        row += words([part])[0].tolist() if isinstance(part, bytes) else [0] * part
    block = len(row)
    row += [0, *words([RESET.encode()])[0].tolist()]
    return _Layout(np.array(row, np.uint32), slice(block - background_words, block), block, block + 1)


@cache
def _tables() -> dict[str, Words]:
    decimal = [b"%d" % value for value in range(256)]
    return {
        "decimal;": words([text + b";" for text in decimal])[:, 0],
        "decimal m": words([text + b"m" for text in decimal])[:, 0],
        "fixed foreground": words([_fixed_code(number, True) for number in range(256)]),
        "fixed background": words([b";" + _fixed_code(number, False) + b"m" for number in range(256)]),
        # Per kind of cell: the block alone, and after the "m" that ends an
        # opening without a background.
        "blocks": words([block.encode() for block in BLOCKS])[:, 0],
        "m blocks": words([b"m" + block.encode() for block in BLOCKS])[:, 0],
        "newline": words([b"\n"])[:, 0],
    }


@cache
def _layouts() -> dict[str, _Layout]:
    # "ESC[38;2;" r; g; b; "48;2;" r; g; b "m", or "ESC[" code ";"code "m"; then the block.
    return {
        "truecolor": _layout([b"\x1b[38", b";2;", 1, 1, 1, b"48;2", b";", 1, 1, 1], 5),
        "256": _layout([b"\x1b[", 2, 3], 3),
    }


def _channels(keys: Keys) -> tuple[npt.NDArray[np.uint8], ...]:
    # The bytes of little-endian 0xRRGGBB keys, read in place.
    view = keys.view(np.uint8).reshape(*keys.shape, 4)
    return view[..., 2], view[..., 1], view[..., 0]


def _without_zeros(rows: Words) -> bytes:
    data = rows.view(np.uint8).ravel()
    written: bytes = data[data != 0].tobytes()
    return written


def _compose(keys: Keys, system: str | None) -> bytes:
    """The bytes of the lines of `keys` (an even number of pixel rows)."""
    tables = _tables()
    upper, lower = keys[0::2], keys[1::2]
    lines, width = upper.shape
    lower_clear, upper_clear = lower == TRANSPARENT_KEY, upper == TRANSPARENT_KEY
    # Per cell, an index into BLOCKS; None when every cell is a lower half block.
    kind, foreground = shown(lower, upper)[:2] if lower_clear.any() or upper_clear.any() else (None, lower)
    layout = _layouts()["truecolor" if system == "truecolor" else "256"]
    # A row of words per cell, and one more per line for its newline.
    rows = np.zeros((lines, width + 1, len(layout.template) if system else 1), np.uint32)
    rows[:, width, 0] = tables["newline"][0]
    cells = rows[:, :width]
    cells[..., -1 if system is None else layout.block] = tables["blocks"][0 if kind is None else kind]
    if system is None:
        return _without_zeros(rows)

    cells[..., : layout.block] = layout.template[: layout.block]
    cells[..., layout.reset] = layout.template[layout.reset]
    if system == "truecolor":
        for word, key, last in ((2, foreground, "decimal;"), (7, upper, "decimal m")):
            red, green, blue = _channels(key)
            np.take(tables["decimal;"], red, out=cells[..., word])
            np.take(tables["decimal;"], green, out=cells[..., word + 1])
            np.take(tables[last], blue, out=cells[..., word + 2])
    else:
        # Fixed colour numbers are below 256; a transparent key's low byte is zero.
        cells[..., 1:3] = tables["fixed foreground"][foreground & 0xFF]
        cells[..., 3:6] = tables["fixed background"][upper & 0xFF]
    starts, ends = run_edges(cell_pairs(keys))
    if kind is not None:
        # No background: the opening ends with the foreground and its "m".
        alone = starts & (lower_clear ^ upper_clear)
        cells[alone, layout.background] = 0
        if system == "truecolor":
            cells[alone, layout.background.start - 1] = tables["decimal m"][_channels(foreground)[2][alone]]
        else:
            cells[alone, layout.block] = tables["m blocks"][kind[alone]]
        blank = kind == 2
        starts &= ~blank
        ends &= ~blank
    # Inside a run only the block is written, and the reset only at its end.
    cells[~starts, : layout.block] = 0
    cells[~ends, layout.reset] = 0
    return _without_zeros(rows)


def numpy_text(keys: Keys, system: str | None) -> bytes:
    """The half-block text of (rows, width) keys: what the engine's encode() writes."""
    rows_per_chunk = 2 * max(1, CHUNK_CELLS // max(1, keys.shape[1]))
    return b"".join(_compose(keys[first : first + rows_per_chunk], system) for first in range(0, len(keys), rows_per_chunk))
