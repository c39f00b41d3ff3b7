"""Playing an animation in place in the terminal.

Frames are decoded as they are shown. Each is drawn over the one before
(the cursor moved back up), so the terminal's scrollback receives nothing;
when the terminal is resized the animation is fitted again (where no size
was asked for) and drawn again from the top of the screen. The frames of the
first round are kept, encoded, while they are few enough, so that further
rounds cost no decoding.
"""

from __future__ import annotations

import time
from collections.abc import Callable
from dataclasses import dataclass

from PIL import Image

from .animation import FramesEnded, frame_at, frame_count
from .direct import ansi_bytes
from .options import ColorSystem
from .pipeline import Fitting
from .terminal import CLEAR_BELOW, ERASE_LINE_END, HOME, Terminal, cursor_up

#: Encoded frames kept for the rounds after the first, at most.
KEPT_BYTES = 64 * 1024 * 1024


@dataclass(frozen=True)
class Rounds:
    """How much of an animation to play: `loops` rounds (None: until
    interrupted), each of at most `frames` frames (None: all)."""

    loops: int | None = 1
    frames: int | None = None


class Player:
    """Plays one animation on `terminal`. `fitting` gives the fitting for the
    terminal as it is now; it is asked again after a resize."""

    def __init__(
        self,
        terminal: Terminal,
        picture: Image.Image,
        fitting: Callable[[], Fitting],
        color_system: ColorSystem,
        shape: Callable[[bytes, int], bytes] = lambda data, width: data,
    ) -> None:
        self.terminal = terminal
        self.picture = picture
        self.fitting = fitting
        self.color_system = color_system
        self.shape = shape  # a title and centring: (a frame's bytes, its width) -> bytes
        self.drawn_lines = 0

    def _draw(self, data: bytes, afresh: bool) -> None:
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

    def play(self, rounds: Rounds) -> None:
        """Draws the frames, each for its own time, with the cursor hidden."""
        count = frame_count(self.picture)
        if rounds.frames is not None:
            count = min(count, rounds.frames)
        terminal = self.terminal
        terminal.hide_cursor()
        # The flag is taken before each fitting: a resize after it is seen at
        # the next frame, never lost.
        terminal.resized = False
        fitting = self.fitting()
        afresh = False
        kept: list[tuple[bytes, float]] | None = []
        kept_bytes = 0
        deadline = time.monotonic()
        loop = 0
        while rounds.loops is None or loop < rounds.loops:
            replay = kept if loop > 0 and kept is not None and len(kept) == count else None
            for index in range(count):
                if terminal.resized:
                    terminal.resized = False
                    fitting, kept, replay, afresh = self.fitting(), None, None, True
                if replay is not None:
                    data, seconds = replay[index]
                else:
                    try:
                        frame = frame_at(self.picture, index, fitting)
                    except FramesEnded:
                        count = index  # the frames from here on are cut short or missing
                        break
                    data = self.shape(ansi_bytes(frame.prepared, self.color_system), frame.prepared.width)
                    seconds = frame.seconds
                    if kept is not None and loop == 0:
                        kept_bytes += len(data)
                        if kept_bytes <= KEPT_BYTES:
                            kept.append((data, seconds))
                        else:
                            kept = None
                if terminal.resized:
                    continue  # made for the size before: the next frame is fitted again
                self._draw(data, afresh)
                afresh = False
                if index == count - 1 and loop == (rounds.loops or 0) - 1:
                    return  # the last frame stays: nothing follows to wait for
                deadline += seconds
                delay = deadline - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                else:
                    deadline = time.monotonic()  # late: carry on, do not rush to catch up
            loop += 1
