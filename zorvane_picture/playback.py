"""Playing an animation in place in the terminal, at its own pace.

Frames are decoded as they are shown, and drawn each over the one before by
a screen (screens.py), so the terminal's scrollback receives nothing; when
the terminal is resized the animation is fitted again (where no size was
asked for) and drawn again from the top of the screen. The frames of the
first round are kept, encoded, while they are few enough, so that further
rounds cost no decoding.
"""

from __future__ import annotations

import time
from collections.abc import Callable
from typing import NamedTuple

from PIL import Image

from .animation import FramesEnded, decode_frame, frame_count
from .pipeline import Fitting
from .screens import Screen
from .source import BrokenPicture
from .terminal import Terminal

#: Encoded frames kept for the rounds after the first, at most.
KEPT_BYTES = 64 * 1024 * 1024


class Rounds(NamedTuple):
    """How much of an animation to play: `loops` rounds (None: until
    interrupted), each of at most `frames` frames (None: all)."""

    loops: int | None = 1
    frames: int | None = None


class Player:
    """Plays one animation on `terminal`, drawn by `screen`. `fitting` gives
    the fitting for the terminal as it is now; it is asked again after a
    resize."""

    def __init__(self, terminal: Terminal, picture: Image.Image, fitting: Callable[[], Fitting],
                 screen: Screen) -> None:  # fmt: skip
        self.terminal = terminal
        self.picture = picture
        self.fitting = fitting
        self.screen = screen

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
                        seconds = decode_frame(self.picture, index, fitting.name)
                        data = self.screen.encode(fitting, self.picture)
                    except FramesEnded:
                        count = index  # the frames from here on are cut short or missing
                        break
                    except BrokenPicture:
                        if index == 0:
                            raise
                        count = index
                        break
                    if kept is not None and loop == 0:
                        kept_bytes += len(data)
                        if kept_bytes <= KEPT_BYTES:
                            kept.append((data, seconds))
                        else:
                            kept = None
                if terminal.resized:
                    continue  # made for the size before: the next frame is fitted again
                self.screen.draw(data, afresh)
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
