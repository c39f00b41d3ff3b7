"""The escape sequences the package writes, each in one place: colours
reset, the cursor moved, saved and restored, the screen cleared, and the
bytes that open and close a control string.

What a protocol wraps its pictures in (kitty's APC, iTerm2's OSC, DEC
sixel) is its own module's; what the detection asks and parses is
detect.py's: both are built from ESC, ST and BEL here.
"""

from __future__ import annotations

ESC = b"\x1b"
#: String terminator: ends kitty's and sixel's sequences and tmux's passthrough.
ST = ESC + b"\\"
#: Ends an OSC, as iTerm2's pictures are.
BEL = b"\x07"

RESET = b"\x1b[0m"
HIDE_CURSOR = b"\x1b[?25l"
SHOW_CURSOR = b"\x1b[?25h"
CLEAR_BELOW = b"\x1b[J"
ERASE_LINE_END = b"\x1b[K"
HOME = b"\x1b[H"
SAVE_CURSOR = b"\x1b7"
RESTORE_CURSOR = b"\x1b8"
#: Synchronized output (mode 2026): the terminal shows nothing of what comes
#: between the two until the second, so that a frame is never seen half
#: drawn. Terminals that do not know the mode ignore both.
BEGIN_SYNCHRONIZED = b"\x1b[?2026h"
END_SYNCHRONIZED = b"\x1b[?2026l"


def cursor_up(lines: int) -> bytes:
    """Up `lines` lines, to the first column; nothing for none."""
    return b"\x1b[%dF" % lines if lines > 0 else b""


def cursor_up_in_column(lines: int) -> bytes:
    """Up `lines` lines in the same column; nothing for none."""
    return b"\x1b[%dA" % lines if lines > 0 else b""


def next_lines(lines: int) -> bytes:
    """Down `lines` lines (at least one), to the first column, without scrolling."""
    return b"\x1b[%dE" % max(1, lines)


def cursor_forward(columns: int) -> bytes:
    """Right `columns` columns; nothing for none."""
    return b"\x1b[%dC" % columns if columns > 0 else b""
