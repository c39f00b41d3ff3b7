"""Playing an animation or a video in place in the terminal, at its own pace.

Frames are decoded as they are shown, and drawn each over the one before by
a screen (screens/), so the terminal's scrollback receives nothing; when
the terminal is resized the frames are fitted again (where no size was asked
for) and drawn again from the top of the screen. Each frame is due at its
own time on one schedule, the widget's too (pace.py): a frame whose time is over once it is
decoded is skipped on a terminal, never shown late (into a file or a pipe,
every frame is written), and the play never drifts. The frames
of the first round are kept, encoded, while they are few enough, so that
further rounds cost no decoding.
"""

from __future__ import annotations

import itertools
from collections.abc import Callable, Iterator
from typing import NamedTuple

from ..errors import BrokenPicture
from ..pipeline.fitting import Fitting
from ..screens.screen import Screen, held_bytes
from ..terminal import Terminal
from .frames import FrameSource, Moment, Rounds
from .pace import Clock, Schedule, Speed

#: Encoded frames kept for the rounds after the first, at most.
KEPT_BYTES = 64 * 1024 * 1024


class Kept(NamedTuple):
    """A frame of the first round, encoded, for the rounds after it."""

    data: bytes
    at: float
    seconds: float


class Player:
    """Plays one animation or video, `source`, on `terminal`, drawn by
    `screen` at `speed`. `fitting` gives the fitting for the terminal as it
    is now; it is asked again after a resize."""

    def __init__(self, terminal: Terminal, source: FrameSource, fitting: Callable[[], Fitting], screen: Screen,
                 speed: Speed = Speed(), clock: Clock | None = None) -> None:  # fmt: skip
        self.terminal = terminal
        self.source = source
        self.fitting = fitting
        self.screen = screen
        self.schedule = Schedule(speed, clock)
        self.speed = speed
        self.clock = self.schedule.clock
        #: Frames drawn and skipped so far.
        self.drawn = 0
        self.skipped = 0
        # How long the latest frame took to encode, and to draw: what the
        # next is expected to take.
        self._encoding = 0.0
        self._drawing = 0.0

    def _round(self, frames: int | None, skip: int = 0) -> Iterator[Moment]:
        return itertools.islice(self.source.moments(), skip, frames)

    def _too_late(self, frame: Moment | Kept, ends: float) -> bool:
        """Whether `frame`, encoded (unless kept) and drawn now, would be
        drawn once its time `ends` is over."""
        return self.schedule.is_late(ends, self._drawing + (self._encoding if isinstance(frame, Moment) else 0.0))

    def _encode(self, fitting: Fitting, frame: Moment) -> bytes:
        started = self.clock.elapsed()
        data = self.screen.encode(fitting, frame.picture(fitting))
        if not self.terminal.resumed:  # a stop meanwhile is no measure of the work
            self._encoding = self.clock.elapsed() - started
        return data

    def _draw(self, data: bytes, afresh: bool, at: float) -> None:
        """Draws a frame when its time `at` comes."""
        clock, terminal = self.clock, self.terminal
        if self.speed.paced:
            # The clock starts with the first frame drawn, and starts again
            # after a stop: the frame at hand is due at once.
            if self.drawn == 0 or terminal.resumed:
                clock.resume_at(at)
            clock.wait_for(at)
            if terminal.resumed:
                clock.resume_at(at)
        started = clock.elapsed()
        self.screen.draw(data, afresh)
        if not terminal.resumed:
            self._drawing = clock.elapsed() - started
        self.drawn += 1

    def play(self, rounds: Rounds) -> None:
        """Draws the frames, each at its own time, with the cursor hidden.

        A play is in one of three states: decoding the first round (keeping
        its frames encoded while they are few enough), replaying the kept
        frames, or decoding again (a round cut short by a skip, a resize,
        or too many frames to keep)."""
        terminal, schedule = self.terminal, self.schedule
        speed = schedule.speed
        # Late frames are skipped where someone watches; into a file or a
        # pipe, every frame asked for is written.
        skipping = speed.paced and terminal.is_terminal
        terminal.hide_cursor()
        # The flag is taken before each fitting: a resize after it is seen at
        # the next frame, never lost.
        terminal.resized = False
        fitting = self.fitting()
        afresh = False
        kept: list[Kept] | None = []
        kept_bytes = 0
        schedule.from_the_start()
        loop = 0
        while rounds.loops is None or loop < rounds.loops:
            last_round = rounds.loops is not None and loop == rounds.loops - 1
            replay = kept if loop > 0 else None
            frames: Iterator[Moment | Kept] = iter(replay) if replay else self._round(rounds.frames)
            index = -1
            while True:
                try:
                    frame = next(frames, None)
                except BrokenPicture:
                    if index < 0:
                        raise
                    frame = None  # the frames from here on are cut short
                if frame is None:
                    break
                index += 1
                if isinstance(frame, Kept):
                    final = last_round and index == len(replay or ()) - 1
                else:
                    final = last_round and (frame.last or index + 1 == rounds.frames)
                at, round_end = schedule.place(index, frame)
                if terminal.resized:
                    terminal.resized = False
                    fitting, kept, afresh = self.fitting(), None, True
                    if replay:
                        # Encoded for the size before: decoded again from here.
                        replay, frames, index = None, self._round(rounds.frames, index), index - 1
                        continue
                if terminal.resumed:
                    self.clock.resume_at(at)
                if skipping and self.drawn and not final and self._too_late(frame, round_end):
                    self.skipped += 1
                    kept = kept if loop else None  # incomplete: the next rounds decode
                    continue
                if isinstance(frame, Kept):
                    data = frame.data
                else:
                    try:
                        data = self._encode(fitting, frame)
                    except BrokenPicture:
                        if index == 0:
                            raise
                        break
                    if kept is not None and loop == 0:
                        kept_bytes += held_bytes(data)
                        if kept_bytes <= KEPT_BYTES:
                            kept.append(Kept(data, frame.at, frame.seconds))
                        else:
                            kept = None
                if terminal.resized:
                    continue  # made for the size before: the next frame is fitted again
                self._draw(data, afresh, at)
                afresh = False
                if final:
                    return
            if index < 0:
                return  # nothing to play
            schedule.next_round()
            loop += 1
