"""What the player draws on: a screen, in half blocks or with a picture's
own pixels. Each turns a frame into the bytes that draw it (which the
player may keep for later rounds) and draws them in place; the player
knows no more of either."""

from __future__ import annotations

from typing import Protocol

from PIL import Image

from ..engine import Pixels
from ..pipeline.fitting import Fitting


class Screen(Protocol):
    """How an animation's frames are encoded and drawn over each other."""

    def encode(self, fitting: Fitting, frame: Image.Image | Pixels) -> bytes:
        """The bytes that draw `frame` (the picture at its current frame, or
        pixels already fitted: see Moment.picture) as `fitting` fits it."""

    def draw(self, data: bytes, afresh: bool) -> None:
        """Draws a frame encoded by encode() over the one before, or, with
        `afresh`, from the top of the screen."""


def held_bytes(data: bytes) -> int:
    """The memory a frame encoded by a screen holds while the player keeps
    it: its bytes, and what else it carries (a half-block frame its keys)."""
    return len(data) + getattr(data, "held_beside", 0)
