"""Drawing a frame over the one before by writing only what changed.

A frame drawn in half blocks is lines of runs, each run one SGR sequence,
its cells and a reset (see cells/text.py). Where a line is the same as before,
nothing of it is written; where it changed, only the runs between the
first and the last that differ, the cursor moved to the first. The runs are
found on the bytes themselves, by comparing slices (memcmp, not a loop per
cell), so that frames kept already encoded need nothing more.
"""

from __future__ import annotations

from ..engine import BLOCKS
from ..terminal import RESET, cursor_up

#: What takes a cell in a drawn line: the two half blocks, and a space (a
#: transparent cell, or the indentation of a centred picture).
CELL_TEXTS = tuple(block.encode() for block in BLOCKS)


def _common_prefix(before: bytes, after: bytes) -> int:
    """How many leading bytes the two have in common."""
    low, high = 0, min(len(before), len(after))
    while low < high:
        middle = (low + high + 1) // 2
        if before[low:middle] == after[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low


def _common_suffix(before: bytes, after: bytes, limit: int) -> int:
    """How many trailing bytes the two have in common, at most `limit`."""
    low, high = 0, limit
    while low < high:
        middle = (low + high + 1) // 2
        if before[len(before) - middle : len(before) - low] == after[len(after) - middle : len(after) - low]:
            low = middle
        else:
            high = middle - 1
    return low


def changed_span(before: bytes, after: bytes) -> tuple[int, int, int]:
    """Where line `after` differs from `before`, drawn in its place: (the
    cells before the change, and the start and end of the bytes in `after`
    that draw it). The bytes before the start are the same in both lines,
    and so are those after the end; each side ends or starts right after a
    reset, where the terminal's colours are its own again."""
    prefix = _common_prefix(before, after)
    last_shared = after.rfind(RESET, 0, prefix)
    start = last_shared + len(RESET) if last_shared >= 0 else 0
    tail = len(after) - _common_suffix(before, after, min(len(before), len(after)) - start)
    # The first reset to end within the shared tail, in both lines: a reset
    # that straddles the tail's start may be the other line's something else.
    end = len(after)
    position = max(start, tail - len(RESET))
    while (found := after.find(RESET, position)) >= 0:
        candidate = found + len(RESET)
        in_before = len(before) - (len(after) - candidate)
        if before[in_before - len(RESET) : in_before] == RESET:
            end = candidate
            break
        position = found + 1
    column = sum(after.count(text, 0, start) for text in CELL_TEXTS)
    return column, start, end


def changed_lines(before: list[bytes], after: list[bytes]) -> bytes:
    """The bytes that turn the lines `before` (as drawn, each without its
    newline, the cursor at the start of the line below them) into the
    lines `after`, as many, of the same width in cells, the cursor left
    where it was. Empty when nothing changed."""
    out: list[bytes] = []
    row = len(after)  # the cursor's line, counted from the frame's top
    at_line_start = True
    for index, (old, new) in enumerate(zip(before, after)):
        if old == new:
            continue
        column, start, end = changed_span(old, new)
        if start == end:
            continue
        if index < row:
            out.append(cursor_up(row - index))  # to the line's start
            at_line_start = True
        elif index > row:
            out.append(b"\x1b[%dB" % (index - row))
        if column:
            out.append(b"\x1b[%dG" % (column + 1))
        elif not at_line_start:
            out.append(b"\r")
        out.append(new[start:end])
        row, at_line_start = index, False
    if not out:
        return b""
    out.append(b"\r\x1b[%dB" % (len(after) - row))
    return b"".join(out)
