"""What plays: a source of frames, each with the time it is shown at.

Animations (input/animation.py) and videos (input/video.py) are both read as moments:
a frame, when it comes in the file and for how long, made into pixels only
when it is drawn, at the size a fitting asks for. The player (playback.py)
and the Textual widget (widget/) pace them against the wall clock
(pace.py).
"""

from __future__ import annotations

from collections.abc import Callable, Iterator
from typing import NamedTuple, Protocol

from PIL import Image

from ..engine import Pixels
from ..pipeline.fitting import Fitting, Layout


class Rounds(NamedTuple):
    """How much of an animation or a video to play: `loops` rounds (None:
    until interrupted), each of at most `frames` frames (None: all)."""

    loops: int | None = 1
    frames: int | None = None


class Moment(NamedTuple):
    """One frame of a round: shown `at` seconds into it, for `seconds`;
    `last` when no frame follows it. `decode` gives its pixels for a fitting
    (at the fitting's size already, or to be resized by it)."""

    at: float
    seconds: float
    last: bool
    decode: Callable[[Fitting], Image.Image]
    #: Where the decoder makes them so itself: its pixels upright at the
    #: fitting's size in sRGB, to be coloured as they are.
    pixels: Callable[[Fitting], Pixels] | None = None

    def picture(self, fitting: Fitting) -> Image.Image | Pixels:
        """What a screen encodes: its pixels where the decoder makes them,
        else its picture."""
        return self.decode(fitting) if self.pixels is None else self.pixels(fitting)


class FrameSource(Protocol):
    """The frames of an animation or a video, from its start point (the
    first frame shown at 0 seconds), once per round."""

    #: What fitting needs: the size, the turn, the name.
    layout: Layout

    def moments(self) -> Iterator[Moment]:
        """One round of frames, decoded as they are asked for. Raises
        PictureError when even the first cannot be read; a later frame
        that cannot be ends the round before it."""
        ...
