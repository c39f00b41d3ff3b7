"""When frames are shown: the file's own times, against the wall clock.

The clock is set when the first frame is drawn, and every frame is due at
its own time from then on, so that a play never drifts from its file
however long it runs; a frame that would be drawn once its time is over is
skipped rather than shown late. After a stop (Ctrl-Z), the clock is set
again so that the frame at hand is due at once: the time stopped is not
made up by skipping.

The viewer's player (playback.py) and the Textual widget (widget/) keep to
one Schedule: when each frame of each round is due, and whether it is too
late to show; each draws in its own way, the player waiting on the clock,
the widget on the app's timers.
"""

from __future__ import annotations

import math
import re
import time
from collections.abc import Callable
from typing import NamedTuple, Protocol

_CLOCK_TIME = re.compile(r"\s*(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d*)?|\.\d+)\s*")
_FPS = re.compile(r"\s*(\d+(?:\.\d*)?|\.\d+)\s*fps\s*", re.IGNORECASE)
_NUMBER = re.compile(r"\s*(\d+(?:\.\d*)?|\.\d+)\s*")
#: The slowest and fastest a speed may ask for: a frame a minute, and a
#: thousand times the file's pace.
MIN_SPEED, MAX_SPEED = 1 / 60, 1000.0
#: The longest late frames are skipped in one go, in seconds, before the one
#: at hand is shown late, where the caller bounds it: frames read slower than
#: they come due would else be skipped for ever.
MAX_CATCH_UP = 0.05


class Speed(NamedTuple):
    """How fast frames come: `factor` times the file's own pace, or `fps`
    frames a second whatever the file says; with neither, as fast as they
    can be drawn, each drawn (for measuring)."""

    factor: float | None = 1.0
    fps: float | None = None

    @classmethod
    def parse(cls, text: str) -> Speed:
        """A speed as chafa's --speed gives it: a factor ("2", "0.5"), frames
        a second ("24fps"), or "max": ValueError for anything else."""
        if text.strip().lower() == "max":
            return cls(factor=None)
        fps = _FPS.fullmatch(text)
        number = fps or _NUMBER.fullmatch(text)
        value = float(number.group(1)) if number else math.nan
        if not MIN_SPEED <= value <= MAX_SPEED:
            raise ValueError(f"not a speed: {text!r} (a factor such as 2 or 0.5, a rate such as 24fps, or max)")
        return cls(factor=None, fps=value) if fps else cls(factor=value)

    @property
    def paced(self) -> bool:
        """Whether frames wait for their time (and are skipped when late)."""
        return self.factor is not None or self.fps is not None

    def times(self, index: int, at: float, seconds: float) -> tuple[float, float]:
        """When frame `index` of a round, at `at` seconds in the file for
        `seconds`, is shown, and for how long, at this speed."""
        if self.fps is not None:
            return index / self.fps, 1 / self.fps
        if self.factor is not None:
            return at / self.factor, seconds / self.factor
        return 0.0, 0.0


class Clock:
    """Seconds of play against the wall clock: set by start(), again by
    resume_at()."""

    def __init__(self, now: Callable[[], float] = time.monotonic, sleep: Callable[[float], None] = time.sleep) -> None:
        self._now = now
        self._sleep = sleep
        self.origin = now()

    def elapsed(self) -> float:
        """Seconds of play so far."""
        return self._now() - self.origin

    def is_over(self, ends: float) -> bool:
        """Whether the moment of play `ends` has passed."""
        return self.elapsed() >= ends

    def wait_for(self, at: float) -> None:
        """Sleeps until the moment of play `at`."""
        delay = at - self.elapsed()
        if delay > 0:
            self._sleep(delay)

    def resume_at(self, at: float) -> None:
        """Sets the clock so that the moment of play `at` is now."""
        self.origin = self._now() - at


class Timed(Protocol):
    """A frame as the file times it: shown `at` seconds into its round, for `seconds`."""

    @property
    def at(self) -> float: ...

    @property
    def seconds(self) -> float: ...


class Schedule:
    """When the frames of a play are due, in seconds of play on `clock`:
    each round starts when the one before ends, and frame `index` of a
    round is placed as `speed` says."""

    def __init__(self, speed: Speed, clock: Clock | None = None) -> None:
        self.speed = speed
        self.clock = clock or Clock()
        self.round_start = 0.0
        self.round_end = 0.0

    def from_the_start(self) -> None:
        """The first round starts at 0 seconds of play."""
        self.round_start = self.round_end = 0.0

    def next_round(self) -> None:
        """The next round starts where the latest frame placed ends."""
        self.round_start = self.round_end

    def place(self, index: int, frame: Timed) -> tuple[float, float]:
        """When frame `index` of the round is due, and when its time ends."""
        at, seconds = self.speed.times(index, frame.at, frame.seconds)
        due = self.round_start + at
        self.round_end = due + seconds
        return due, self.round_end

    def is_late(self, ends: float, work: float = 0.0) -> bool:
        """Whether a frame whose time `ends`, made ready and drawn in `work`
        seconds from now, would be drawn once its time is over."""
        return self.clock.elapsed() + work >= ends

    def may_catch_up(self, since: float) -> bool:
        """Whether late frames may still be skipped, skipping since `since`."""
        return not self.clock.is_over(since + MAX_CATCH_UP)


def parse_clock_time(text: str) -> float:
    """Seconds from "90", "1:30", "1:02:03" or "1:30.5", or ValueError."""
    match = _CLOCK_TIME.fullmatch(text)
    if match is None:
        raise ValueError(f"not a time: {text!r} (seconds, M:SS or H:MM:SS)")
    hours, minutes, seconds = match.groups()
    return int(hours or 0) * 3600 + int(minutes or 0) * 60 + float(seconds)


def clock_time(seconds: float) -> str:
    """Seconds as a clock shows them, to a tenth: 0:42, 1:30.5, 1:02:03."""
    whole, tenth = divmod(round(seconds * 10), 10)
    hours, rest = divmod(whole, 3600)
    minutes, rest = divmod(rest, 60)
    text = f"{hours}:{minutes:02d}:{rest:02d}" if hours else f"{minutes}:{rest:02d}"
    return f"{text}.{tenth}" if tenth else text
