"""Where an animation's frames are drawn, each over the one before.

A screen turns a frame into the bytes that draw it (which the player may
keep for later rounds) and draws them in place. Half blocks are drawn as
text, the cursor moved back up over the frame before; a terminal resized
since is drawn afresh from the top of the screen.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import Protocol

from PIL import Image

from .direct import ansi_bytes
from .options import ColorSystem
from .pipeline import Fitting
from .terminal import CLEAR_BELOW, ERASE_LINE_END, HOME, Terminal, cursor_up

#: A title and centring: (a frame's bytes, its width in cells) -> bytes.
Shape = Callable[[bytes, int], bytes]


class Screen(Protocol):
    """How an animation's frames are encoded and drawn over each other."""

    def encode(self, fitting: Fitting, frame: Image.Image) -> bytes:
        """The bytes that draw `frame` (the picture at its current frame) as
        `fitting` fits it."""

    def draw(self, data: bytes, afresh: bool) -> None:
        """Draws a frame encoded by encode() over the one before, or, with
        `afresh`, from the top of the screen."""


class HalfBlockScreen:
    """Frames in half blocks, two pixel rows a line."""

    def __init__(self, terminal: Terminal, color_system: ColorSystem, shape: Shape = lambda data, width: data) -> None:
        self.terminal = terminal
        self.color_system = color_system
        self.shape = shape
        self.drawn_lines = 0

    def encode(self, fitting: Fitting, frame: Image.Image) -> bytes:
        prepared = fitting.prepared(frame)
        return self.shape(ansi_bytes(prepared, self.color_system), prepared.width)

    def draw(self, data: bytes, afresh: bool) -> None:
        lines = data.count(b"\n")
        terminal = self.terminal
        if afresh:
            # Drawn over the screen from its top, each line's rest and the
            # lines below cleared after it: a clear from the top first would
            # push the whole screen into tmux's history.
            prefix = HOME
            data = data.replace(b"\n", ERASE_LINE_END + b"\n")
        elif terminal.resumed:
            prefix = b""  # wherever the shell left the cursor
        else:
            prefix = cursor_up(self.drawn_lines)
        terminal.resumed = False
        suffix = CLEAR_BELOW if afresh or lines < self.drawn_lines else b""
        # Whole, on a terminal (where a frame fits the screen): cut short by
        # Ctrl-C, it would leave the cursor inside the picture, above the
        # rest of the frame before.
        terminal.write(prefix + data + suffix, whole=terminal.is_terminal)
        self.drawn_lines = lines
