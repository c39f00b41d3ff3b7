"""Where an animation's frames are drawn, each over the one before.

A screen turns a frame into the bytes that draw it (which the player may
keep for later rounds) and draws them in place. Half blocks are drawn as
text, the cursor moved back up over the frame before; a terminal resized
since is drawn afresh from the top of the screen. On a terminal, each frame
is one synchronized update, and only the cells that changed since the frame
before are written, found by the engine on the keys of both frames (the
bytes of a frame carry its keys); into a file or a pipe, where nothing
shows what was drawn before, each frame is written whole.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import NamedTuple

from PIL import Image

from .. import engine
from ..cells.prepared import Prepared
from ..cells.text import indented
from ..engine import Pixels
from ..options import ColorSystem
from ..pipeline.fitting import Fitting
from ..terminal import CLEAR_BELOW, ERASE_LINE_END, HOME, Terminal, cursor_up
from .screen import Screen


class Placement(NamedTuple):
    """Where a frame sits: the lines written above it (a title, each with
    its newline) and the spaces before each of its lines (centring)."""

    above: bytes = b""
    left: int = 0


#: A frame's width in cells -> where it sits.
Place = Callable[[int], Placement]


class KeyedFrame(bytes):
    """The bytes that draw a frame whole, with the keys they are written
    from and where they sit, so that the next frame is drawn over it from
    the keys of both."""

    keys: memoryview
    color_system: ColorSystem
    placement: Placement

    def __new__(cls, prepared: Prepared, color_system: ColorSystem, placement: Placement = Placement()) -> KeyedFrame:
        shown = prepared.for_system(color_system)
        text = indented(engine.text(shown.key_view, shown.color_system), placement.left)
        frame = super().__new__(cls, placement.above + text)
        frame.keys, frame.color_system, frame.placement = shown.key_view, shown.color_system, placement
        return frame

    @property
    def held_beside(self) -> int:
        """What it holds beside its bytes: its keys (see held_bytes)."""
        return self.keys.nbytes

    def drawn_over(self, before: bytes) -> bytes | None:
        """The bytes that turn `before`, on the screen with the cursor right
        below it, into this frame; None where only a whole drawing can."""
        if not isinstance(before, KeyedFrame):
            return None
        if (before.placement, before.color_system, before.keys.shape) != (self.placement, self.color_system, self.keys.shape):
            return None
        return engine.changed_runs(before.keys, self.keys, self.color_system, self.placement.left)


class HalfBlockScreen(Screen):
    """Frames in half blocks, two pixel rows a line."""

    def __init__(self, terminal: Terminal, color_system: ColorSystem, place: Place = lambda width: Placement()) -> None:
        self.terminal = terminal
        self.color_system = color_system
        self.place = place
        self.drawn_lines = 0
        #: The frame on the screen while the cursor is right below it; None
        #: when it may have moved.
        self.shown: bytes | None = None

    def encode(self, fitting: Fitting, frame: Image.Image | Pixels) -> KeyedFrame:
        prepared = fitting.coloured_pixels(frame) if isinstance(frame, Pixels) else fitting.coloured(frame)
        return KeyedFrame(prepared, self.color_system, self.place(prepared.width))

    def draw(self, data: bytes, afresh: bool) -> None:
        terminal, frame = self.terminal, data
        lines = data.count(b"\n")
        shown, self.shown = self.shown, None
        changes = None
        if not afresh and not terminal.resumed and shown is not None and isinstance(data, KeyedFrame):
            changes = data.drawn_over(shown)
        if changes is not None:
            if changes:
                terminal.write_synchronized(changes)
            self.shown = data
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
        suffix = CLEAR_BELOW if afresh or lines < self.drawn_lines else b""
        if terminal.is_terminal:
            # Whole: cut short by Ctrl-C, it would leave the cursor inside
            # the picture, above the rest of the frame before.
            terminal.write_synchronized(prefix + data + suffix)
            self.shown = frame
        else:
            terminal.write(prefix + data + suffix)
        self.drawn_lines = lines
