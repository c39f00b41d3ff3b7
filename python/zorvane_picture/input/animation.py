"""Animated pictures (GIF, APNG, WebP): frames decoded one at a time, as shown.

Only the frame being prepared is ever held at the file's size, so memory
stays bounded by a frame, whatever the number of frames or the canvas. A
file cut short in a later frame (a partial download), or holding fewer
frames than it claims, ends the animation at its last whole frame.
"""

from __future__ import annotations

from collections.abc import Iterator

from PIL import Image

from ..errors import BrokenPicture, PictureError
from ..motion.frames import Moment
from ..motion.pace import clock_time
from ..pipeline.fitting import Fitting, Layout
from .source import first_frame, frames_held, reading, seek_frame

#: Frames that ask for less are shown this long, as web browsers do.
DEFAULT_DURATION_MS = 100
MIN_DURATION_MS = 20


class FramesEnded(Exception):
    """A frame after the first cannot be read: the file is cut short there,
    or holds fewer frames than it claims. The animation ends before it."""


def frame_seconds(picture: Image.Image) -> float:
    """How long the current frame of `picture` is shown. Read once the frame
    is loaded: some formats (WebP) learn it only then."""
    duration = picture.info.get("duration") or 0
    if not isinstance(duration, (int, float)) or duration < MIN_DURATION_MS:
        duration = DEFAULT_DURATION_MS
    return float(duration) / 1000


def frame_count(picture: Image.Image) -> int:
    """How many frames the animation `picture` claims (some may turn out
    missing or cut short: see decode_frame())."""
    return max(1, frames_held(picture) - first_frame(picture))


def decode_frame(picture: Image.Image, index: int, name: str) -> float:
    """Makes frame `index` of `picture` its current frame, decoded, with
    earlier frames composed in as the format says; returns how long it is
    shown. Going on to the next frame is cheap; going back decodes again
    from the first. Raises FramesEnded for a later frame that cannot be
    read."""
    try:
        with reading(name):
            seek_frame(picture, index)
            picture.load()
    except BrokenPicture:
        if index == 0:
            raise
        raise FramesEnded(f"{name}: frame {index + 1} cannot be read") from None
    return frame_seconds(picture)


def starts_after_the_end(name: str, start: float, length: float) -> PictureError:
    """The error of a start time past the last frame."""
    return PictureError(f"{name}: nothing to show from {clock_time(start)} on: it lasts {clock_time(length)}")


class AnimationFrames:
    """The frames of an animated picture as moments (see motion/frames.py), from
    the frame shown `start` seconds in."""

    def __init__(self, picture: Image.Image, start: float = 0.0) -> None:
        self.picture = picture
        self.start = start
        self.layout = Layout.of(picture)

    def _image(self, fitting: Fitting) -> Image.Image:
        return self.picture  # at its current frame, resized as it is drawn

    def moments(self) -> Iterator[Moment]:
        count = frame_count(self.picture)
        name = self.layout.name
        ends = 0.0
        for index in range(count):
            try:
                seconds = decode_frame(self.picture, index, name)
            except FramesEnded:
                break
            at, ends = ends, ends + seconds
            # Frames over before the start are decoded all the same: each
            # is drawn over the ones before it.
            if ends <= self.start:
                continue
            shown_at = max(0.0, at - self.start)
            yield Moment(shown_at, ends - self.start - shown_at, index == count - 1, self._image)
        if ends <= self.start:
            raise starts_after_the_end(name, self.start, ends)
