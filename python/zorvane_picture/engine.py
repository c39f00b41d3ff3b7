"""The picture engine (C++, `_engine`) as the package calls it: pixels of
8-bit L, LA, RGB or RGBA to colour keys, keys of one colour system to
another, keys to half-block text (whole, or what changed since the frame
before) or to the runs Rich draws, pixels to a sixel image. Large pictures are worked on in bands on the project's
thread pool, with the interpreter lock let go. Nothing here needs NumPy.
"""

from __future__ import annotations

from typing import Literal, NamedTuple

from PIL import Image

from . import _engine
from .options import RGB, ColorSystem

#: How pixels are spread over a fixed palette, once "auto" is resolved.
PlainDither = Literal["none", "ordered", "diffusion"]
#: The key of a pixel that shows the terminal's background.
TRANSPARENT_KEY: int = _engine.TRANSPARENT_KEY
#: Keys of any colour system fit in this many bits: TRANSPARENT_KEY is above
#: every 24-bit colour.
KEY_BITS: int = _engine.KEY_BITS
#: In the pairs of runs(), where a text line ends.
LINE_END: int = _engine.LINE_END
#: The characters of the three kinds of cell: a lower half block, an upper
#: half block (the lower pixel transparent) and a space (both transparent).
BLOCKS: tuple[str, str, str] = _engine.BLOCKS
#: Channels of each 8-bit mode the engine reads.
CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}
MODES = {channels: mode for mode, channels in CHANNELS.items()}


class Pixels(NamedTuple):
    """A picture's pixels as Pillow's tobytes() lays them out."""

    data: bytes
    width: int
    height: int
    channels: int

    @classmethod
    def of(cls, picture: Image.Image) -> Pixels:
        """The pixels of an 8-bit L, LA, RGB or RGBA picture."""
        return cls(picture.tobytes(), picture.width, picture.height, CHANNELS[picture.mode])

    def picture(self) -> Image.Image:
        """The pixels as a picture, sharing their memory."""
        mode = MODES[self.channels]
        return Image.frombuffer(mode, (self.width, self.height), self.data, "raw", mode, 0, 1)


def keys(pixels: Pixels, system: ColorSystem, dither: PlainDither, background: RGB | None) -> bytes:
    """The colour keys of `pixels`, an odd last row drawn over a transparent one."""
    return _engine.keys(pixels.data, pixels.width, pixels.height, pixels.channels, system, dither, background)


def keys_within(pixels: Pixels, system: ColorSystem, dither: PlainDither, background: RGB | None,
                colours: bytes) -> bytes:
    """As keys(), each pixel drawn with one of `colours` (native int32 keys
    of `system`), dithered as over the system's whole palette."""
    return _engine.keys_within(pixels.data, pixels.width, pixels.height, pixels.channels, system, dither,
                               background, colours)  # fmt: skip


def convert(keys: memoryview, from_system: ColorSystem, to_system: Literal["256", "16"]) -> bytes:
    """2-D keys of `from_system` mapped to the nearest colours of `to_system`."""
    rows, width = keys.shape or (0, 0)
    return _engine.convert(keys, width, rows, from_system, to_system)


def text(keys: memoryview, system: ColorSystem | None) -> bytes:
    """The half-block text of 2-D keys with `system`'s codes (None: the blocks alone)."""
    rows, width = keys.shape or (0, 0)
    return _engine.encode(keys, width, rows, system)


def changed_runs(before: memoryview, after: memoryview, system: ColorSystem, left: int) -> bytes:
    """The bytes that draw the 2-D keys `after` over `before` (as many), drawn
    `left` columns in, the cursor at the start of the line below them and
    left there: each line's cells from the first changed to the last."""
    rows, width = after.shape or (0, 0)
    return _engine.changed_runs(before, after, width, rows, system, left)


def runs(keys: memoryview) -> tuple[list[int], list[int]]:
    """Per run of equal cells its pair (-1 after each line), and the longer
    runs as (place, cells) flattened."""
    rows, width = keys.shape or (0, 0)
    return _engine.runs(keys, width, rows)


def sixel(pixels: Pixels, colours: int, background: RGB | None) -> bytes:
    """`pixels` as one sixel image of at most `colours` registers."""
    return _engine.sixel(pixels.data, pixels.width, pixels.height, pixels.channels, colours, background)
