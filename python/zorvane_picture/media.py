"""What the viewer is given to show: a picture, which Pillow opens, or a
video, which PyAV opens (video.py).

A video is known by its container's first bytes, read from regular files
only (reading a pipe would take them from the picture), and else by its
name where Pillow cannot read the file.
"""

from __future__ import annotations

import contextlib
import io
import os
import stat
from typing import IO

from PIL import Image

from .options import Resample
from .printable import shown_name
from .source import PictureError, open_picture, stream_buffer
from .video import HEAD_BYTES, VideoFrames, is_video_name, looks_like_video

STDIN = "-"


def shown_path(path: str) -> str:
    """How messages and titles name a path given on the command line."""
    return "<stdin>" if path == STDIN else shown_name(path)


def _head(path: str) -> bytes:
    with contextlib.suppress(OSError), open(path, "rb") as file:
        if stat.S_ISREG(os.fstat(file.fileno()).st_mode):
            return file.read(HEAD_BYTES)
    return b""


def open_media(path: str, stdin: IO[bytes] | None, start: float = 0.0,
               resample: Resample = "auto") -> Image.Image | VideoFrames:  # fmt: skip
    """The picture or video at `path`, or read from `stdin` for "-"; a video
    from the frame shown `start` seconds in, scaled with `resample`."""
    if path != STDIN:
        return open_media_file(path, start, resample)
    if stdin is None:
        raise PictureError("<stdin>: standard input is closed")
    buffer = stream_buffer(stdin)
    return _opened(buffer, buffer.getvalue()[:HEAD_BYTES], shown_path(path), start, resample)


def open_media_file(path: str, start: float = 0.0, resample: Resample = "auto") -> Image.Image | VideoFrames:
    """The picture or video in the file at `path` (see open_media())."""
    return _opened(path, _head(path), shown_name(path), start, resample)


def still_picture(media: Image.Image | VideoFrames) -> Image.Image:
    """A picture as it is; a video's first frame, the video closed."""
    if not isinstance(media, VideoFrames):
        return media
    with media:
        return media.first_picture()


def _opened(file: str | io.BytesIO, head: bytes, name: str, start: float,
            resample: Resample) -> Image.Image | VideoFrames:  # fmt: skip
    if looks_like_video(head):
        return VideoFrames(file, name, start, resample)
    try:
        return open_picture(file)
    except PictureError:
        # Only a file that is there and can be read may be a video.
        if not head or not (isinstance(file, str) and is_video_name(file)):
            raise
    if isinstance(file, io.BytesIO):
        file.seek(0)
    return VideoFrames(file, name, start, resample)
