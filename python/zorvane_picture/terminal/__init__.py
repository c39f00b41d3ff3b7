"""The terminal, in one room: how large it is, what it can show, and
writing to it so that it is always left as it was found.

- size.py: the space a picture may take;
- capabilities.py: the colour system, from the environment;
- sequences.py: every escape sequence written, defined once;
- output.py: writing whole lines with the ending signals held back a
  moment, and putting the terminal back however drawing ends;
- modes.py: no echo and no flush on Ctrl-C while pictures are drawn;
- streams.py: descriptors that a parent left non-blocking.
"""

from __future__ import annotations

from .capabilities import detect_color_system
from .output import Ended, OutputFailed, Terminal
from .sequences import CLEAR_BELOW, ERASE_LINE_END, HOME, RESET, cursor_up
from .size import terminal_size, terminal_space

__all__ = [
    "CLEAR_BELOW",
    "ERASE_LINE_END",
    "HOME",
    "RESET",
    "Ended",
    "OutputFailed",
    "Terminal",
    "cursor_up",
    "detect_color_system",
    "terminal_size",
    "terminal_space",
]
