"""iTerm2's inline images: OSC 1337 with the picture as a PNG (compressed
fast), its width and height in cells, shown as it is over them."""

from __future__ import annotations

import base64
import io
from collections.abc import Callable

from PIL import Image

from ..terminal.sequences import BEL, ESC
from ..terminal.tmux import unwrapped

#: zlib's fastest level: a PNG of a frame is made in milliseconds.
PNG_LEVEL = 1


def iterm2_image(picture: Image.Image, columns: int, lines: int,
                 wrap: Callable[[bytes], bytes] = unwrapped) -> bytes:  # fmt: skip
    """The sequence that shows `picture` (the size of its cells) over
    `columns` x `lines` cells from the cursor."""
    png = io.BytesIO()
    picture.save(png, "PNG", compress_level=PNG_LEVEL)
    data = png.getvalue()
    keys = b"inline=1;size=%d;width=%d;height=%d;preserveAspectRatio=0" % (len(data), columns, lines)
    return wrap(ESC + b"]1337;File=" + keys + b":" + base64.standard_b64encode(data) + BEL)
