"""`PictureWidget`: a picture, an animation or a video inside a Textual app.

A still picture is fitted to the widget and drawn; an animation or a video
plays at its file's pace on the same schedule as the viewer (motion/pace.py), each
frame made ready ahead and shown when its time comes (a frame whose time is
over by then is skipped, though never for long enough to hold up the app),
then played again from the start. The picture is fitted again whenever the
widget is resized; playing stops while the widget is hidden (display none,
scrolled out of view) and for good once it is removed. Lines are drawn
through Textual's line API from the Segments that `Picture` makes.
"""

from __future__ import annotations

import os
from collections.abc import Iterator
from typing import IO, Unpack

from PIL import Image
from rich.segment import Segment
from textual import events
from textual.geometry import Size
from textual.strip import Strip
from textual.timer import Timer
from textual.widget import Widget

from ..errors import PictureError
from ..input.animation import AnimationFrames
from ..input.media import open_source
from ..input.source import is_animation
from ..motion.frames import FrameSource, Moment
from ..motion.pace import Schedule, Speed
from ..options import PictureKeywords, color_system_of, spelled_out
from ..pipeline.fitting import Fitting, Layout, fit, fitted
from ..renderable.picture import picture_segments
from ..request import Request

#: The least a frame waits for the next, in seconds.
MIN_DELAY = 0.001


class PictureWidget(Widget):
    """Shows `source` (a path to a picture, an animation or a video, a
    binary file of a picture, or a Pillow image) fitted to the widget, or
    to `width` cells and `height` lines when given; the other options are
    prepare()'s. Animations and videos play from `start` seconds in at
    `speed` (a Speed or its text, as zorvane-show's --speed), again and
    again with `loop`, else once, their last frame staying."""

    DEFAULT_CSS = """
    PictureWidget {
        width: auto;
        height: auto;
    }
    """

    @spelled_out(after="height")
    def __init__(
        self,
        source: str | os.PathLike[str] | IO[bytes] | Image.Image,
        width: int | None = None,
        height: int | None = None,
        *,
        start: float = 0.0,
        speed: Speed | str = "1",
        loop: bool = True,
        name: str | None = None,
        id: str | None = None,  # noqa: A002 - Textual's name for it
        classes: str | None = None,
        **options: Unpack[PictureKeywords],
    ) -> None:
        super().__init__(name=name, id=id, classes=classes)
        self._request = Request.of(width, height, **options)
        self.speed = speed if isinstance(speed, Speed) else Speed.parse(speed)
        self.loop = loop
        opened = open_source(source, start)
        # What the widget opened itself it closes once removed.
        self._owned = opened if not isinstance(source, Image.Image) else None
        #: The still picture, or the frames that play.
        self._picture: Image.Image | None = None
        self._source: FrameSource | None = None
        if not isinstance(opened, Image.Image):
            self._source, self._layout = opened, opened.layout
        elif is_animation(opened):
            self._source = AnimationFrames(opened, start)
            self._layout = self._source.layout
        else:
            self._picture, self._layout = opened, Layout.of(opened)
        self._fitting: Fitting | None = None
        self._strips: list[Strip] = []
        #: The frame on show, and the next, made ready, with when it is due.
        self._shown: Moment | None = None
        self._next: tuple[Moment, list[Strip], float] | None = None
        self._moments: Iterator[Moment] | None = None
        self._index = 0
        self._schedule = Schedule(self.speed)
        self._clock = self._schedule.clock
        self._timer: Timer | None = None
        self._paused = False
        self._ended = False

    @property
    def animated(self) -> bool:
        """Whether it is an animation or a video."""
        return self._source is not None

    @property
    def playing(self) -> bool:
        """Whether frames are coming: an animation or a video, shown, neither
        paused nor at its end."""
        return self._timer is not None

    def pause(self) -> None:
        """Stops at the frame on show."""
        self._paused = True
        self._stop()

    def play(self) -> None:
        """Plays on from the frame on show, or from the start once it ended."""
        self._paused = False
        if self._ended:
            self._ended, self._moments, self._next = False, None, None
        self._go_on()

    # What Textual asks of the widget.

    def _space(self, width: int, height: int) -> tuple[int, int]:
        return max(1, width), max(1, height)

    def get_content_width(self, container: Size, viewport: Size) -> int:
        return fitted(self._layout, self._request, self._space(container.width, container.height))[0]

    def get_content_height(self, container: Size, viewport: Size, width: int) -> int:
        rows = fitted(self._layout, self._request, self._space(width, container.height))[1]
        return (rows + 1) // 2

    def render_line(self, y: int) -> Strip:
        if y < len(self._strips):
            return self._strips[y]
        return Strip.blank(self.size.width)

    def on_resize(self, event: events.Resize) -> None:
        fitting = self._fit(event.size)
        if self._fitting is not None and fitting.size == self._fitting.size:
            return
        self._fitting = fitting
        if self._next is not None:
            moment, _, due = self._next
            self._next = (moment, self._lines(moment), due)
        elif self._shown is not None and self._ended:
            self._show(self._shown)  # the last frame again, at the new size
        if self._source is None:
            assert self._picture is not None
            self._strips = self._prepared_lines(self._picture)
            self.refresh()
        elif self._shown is None:
            self._go_on()

    def on_show(self, event: events.Show) -> None:
        self._go_on()

    def on_hide(self, event: events.Hide) -> None:
        self._stop()

    def on_unmount(self, event: events.Unmount) -> None:
        self._stop()
        self._ended = True
        if self._owned is not None:
            self._owned.close()

    # Playing.

    def _fit(self, size: Size) -> Fitting:
        system = color_system_of(self.app.console.color_system or "truecolor")
        request = self._request.replace(color_system=system)
        return fit(self._layout, request, self._space(size.width, size.height), self._source is not None)

    def _prepared_lines(self, picture: Image.Image) -> list[Strip]:
        assert self._fitting is not None
        prepared = self._fitting.coloured(picture)
        segments = picture_segments(prepared, self._fitting.colouring.system)
        return [Strip(line, prepared.width) for line in Segment.split_lines(segments)]

    def _lines(self, moment: Moment) -> list[Strip]:
        assert self._fitting is not None
        return self._prepared_lines(moment.decode(self._fitting))

    def _show(self, moment: Moment, lines: list[Strip] | None = None) -> None:
        self._shown = moment
        self._strips = lines if lines is not None else self._lines(moment)
        self.refresh()

    def _stop(self) -> None:
        if self._timer is not None:
            self._timer.stop()
            self._timer = None

    def _go_on(self) -> None:
        """Shows the frame that is due, if any, and waits for the next."""
        if self._source is None or self._fitting is None or self._paused or self._ended or not self.is_mounted:
            return
        self._stop()
        if self._next is None:
            if not self._ready_next():
                return
            assert self._next is not None
            self._clock.resume_at(self._next[2])
        else:
            # Played on after a stop: the frame due is due now.
            self._clock.resume_at(min(self._next[2], self._clock.elapsed()))
        self._wait()

    def _wait(self) -> None:
        assert self._next is not None
        delay = self._next[2] - self._clock.elapsed() if self.speed.paced else 0.0
        # Never 0: Textual's timers divide by their delay.
        self._timer = self.set_timer(max(MIN_DELAY, delay), self._tick, name="next frame")

    def _tick(self) -> None:
        self._timer = None
        if self._next is None or self._paused or self._ended:
            return
        moment, lines, _ = self._next
        self._show(moment, lines)
        self._next = None
        if self._ready_next():
            self._wait()
        else:
            self._ended = True

    def _ready_next(self) -> bool:
        """Reads the next frame whose time is not over yet (or the last),
        made ready; False at the end of the last round."""
        assert self._source is not None
        catching_up_since = self._clock.elapsed()
        while True:
            if self._moments is None:
                self._moments, self._index = self._source.moments(), 0
            try:
                moment = next(self._moments)
            except StopIteration:
                if not self.loop or self._index == 0:
                    self._moments = None
                    return False
                self._moments = None
                self._schedule.next_round()
                continue
            except PictureError:
                self._moments = None
                return False
            if self._index == 0 and self._shown is None:
                self._schedule.from_the_start()
            due, ends = self._schedule.place(self._index, moment)
            self._index += 1
            last = moment.last and not self.loop
            if (self.speed.paced and not last and self._shown is not None and self._schedule.is_late(ends)
                    and self._schedule.may_catch_up(catching_up_since)):  # fmt: skip
                continue
            try:
                self._next = (moment, self._lines(moment), due)
            except PictureError:
                if self._shown is None:
                    raise
                self._moments = None  # a frame cut short: the end
                return False
            return True
