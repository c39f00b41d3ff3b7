"""Where an animation's frames are drawn, each over the one before.

A screen turns a frame into the bytes that draw it (which the player may
keep for later rounds) and draws them in place. Half blocks are drawn as
text, the cursor moved back up over the frame before; a terminal resized
since is drawn afresh from the top of the screen. On a terminal, each frame
is one synchronized update, and only the runs of cells that changed since
the frame before are written (changed_lines.py); into a file or a pipe,
where nothing shows what was drawn before, each frame is written whole.
"""

from __future__ import annotations

from collections.abc import Callable
from PIL import Image

from ..cells.text import ansi_bytes
from ..options import ColorSystem
from ..pipeline.fitting import Fitting
from ..terminal import CLEAR_BELOW, ERASE_LINE_END, HOME, Terminal, cursor_up
from .changed_lines import changed_lines
from .screen import Screen

#: A title and centring: (a frame's bytes, its width in cells) -> bytes.
Shape = Callable[[bytes, int], bytes]


class HalfBlockScreen(Screen):
    """Frames in half blocks, two pixel rows a line."""

    def __init__(self, terminal: Terminal, color_system: ColorSystem, shape: Shape = lambda data, width: data) -> None:
        self.terminal = terminal
        self.color_system = color_system
        self.shape = shape
        self.drawn_lines = 0
        #: The lines of the frame on the screen, each without its newline,
        #: while the cursor is right below it; None when it may have moved.
        self.shown: list[bytes] | None = None

    def encode(self, fitting: Fitting, frame: Image.Image) -> bytes:
        prepared = fitting.coloured(frame)
        return self.shape(ansi_bytes(prepared, self.color_system), prepared.width)

    def draw(self, data: bytes, afresh: bool) -> None:
        terminal = self.terminal
        lines = data.split(b"\n")[:-1]
        shown, self.shown = self.shown, None
        if not afresh and not terminal.resumed and shown is not None and len(shown) == len(lines):
            changes = changed_lines(shown, lines)
            if changes:
                terminal.write_synchronized(changes)
            self.shown = lines
            return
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
        suffix = CLEAR_BELOW if afresh or len(lines) < self.drawn_lines else b""
        if terminal.is_terminal:
            # Whole: cut short by Ctrl-C, it would leave the cursor inside
            # the picture, above the rest of the frame before.
            terminal.write_synchronized(prefix + data + suffix)
            self.shown = lines
        else:
            terminal.write(prefix + data + suffix)
        self.drawn_lines = len(lines)
