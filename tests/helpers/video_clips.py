"""Video clips made here with PyAV's encoder: a few seconds of moving colour.

Each second has a background colour of its own, and a white box crosses the
picture from left to right at the height of its middle, so that what a frame
shows tells when it comes in the clip; the background outside the box's
band holds still within a second, as most of a real video does.
"""

from __future__ import annotations

from fractions import Fraction
from pathlib import Path

import numpy as np

#: The background of each second, in turn.
BACKGROUNDS = [(200, 40, 40), (40, 160, 60), (40, 70, 200), (210, 190, 40), (150, 50, 170), (40, 170, 180)]
BOX = (250, 250, 250)


def background(seconds: float) -> tuple[int, int, int]:
    """The background colour `seconds` into a clip."""
    return BACKGROUNDS[int(seconds) % len(BACKGROUNDS)]


def box_left(index: int, frames: int, width: int) -> int:
    """Where the box's left edge is in frame `index` of `frames`."""
    return round((width - width // 8) * index / max(1, frames - 1))


def frame_pixels(index: int, frames: int, fps: int, size: tuple[int, int]) -> np.ndarray:
    """Frame `index` of a clip of `frames` at `fps`, as (height, width, 3) RGB."""
    width, height = size
    pixels = np.empty((height, width, 3), np.uint8)
    pixels[:] = background(index / fps)
    left = box_left(index, frames, width)
    pixels[height * 3 // 8 : height * 5 // 8, left : left + width // 8] = BOX
    return pixels


def make_clip(path: Path, size: tuple[int, int] = (320, 240), seconds: float = 3, fps: int = 30,
              rotation: int | None = None) -> Path:  # fmt: skip
    """A clip of moving colour at `size` (H.264 in MP4 where the encoder has
    it, else MPEG-4 part 2), `rotation` degrees in its display matrix."""
    import av

    frames = round(seconds * fps)
    codec = "libx264" if "libx264" in av.codecs_available else "mpeg4"
    with av.open(str(path), "w") as container:
        stream = container.add_stream(codec, rate=fps)
        context = stream.codec_context
        context.width, context.height = size
        context.pix_fmt = "yuv420p"
        stream.time_base = Fraction(1, fps)
        if codec == "libx264":
            context.options = {"crf": "18", "preset": "veryfast"}
        else:
            context.bit_rate = 8_000_000
        if rotation is not None:
            stream.set_display_rotation(rotation)
        for index in range(frames):
            frame = av.VideoFrame.from_ndarray(frame_pixels(index, frames, fps, size), format="rgb24")
            frame.pts = index
            container.mux(stream.encode(frame))
        container.mux(stream.encode(None))
    return path
