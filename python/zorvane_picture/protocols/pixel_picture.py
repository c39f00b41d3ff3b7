"""A still picture drawn with its own pixels, as a record: what prepare()
gives for a protocol and `Picture` draws, kept apart from the protocols
that make it, so that holding or telling one loads none of them."""

from __future__ import annotations

from typing import NamedTuple

from ..terminal.sequences import RESTORE_CURSOR, SAVE_CURSOR, cursor_up, next_lines


class PixelPicture(NamedTuple):
    """A still picture ready to draw with its own pixels: the sequence that
    draws it from the cursor (see encoded_image()), the cells it covers
    (`width` across, `height` lines down) and the protocol it speaks."""

    data: bytes
    width: int
    height: int
    protocol: str

    def framed(self) -> bytes:
        """The picture written over lines made for it first, the cursor left
        at the start of the line below: what ansi_bytes() gives."""
        return b"\n" * self.height + cursor_up(self.height) + SAVE_CURSOR + self.data + RESTORE_CURSOR + next_lines(self.height)
