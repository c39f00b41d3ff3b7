"""The one opener: what the viewer, prepare(), `Picture` and the widget
are given to show, a picture, which Pillow opens (source.py), or a video,
which PyAV opens (video.py).

A video is known by its container's first bytes, read from regular files
only (reading a pipe would take them from the picture), and else by its
name where Pillow cannot read the file.
"""

from __future__ import annotations

import contextlib
import io
import os
import stat
from collections.abc import Iterator
from typing import IO, TYPE_CHECKING, Union

from PIL import Image

from ..errors import PictureError, shown_name
from ..options import Resample
from .source import Source, name_of, open_picture, reading, stream_buffer

if TYPE_CHECKING:
    from .video import VideoFrames

#: What a path opens as. The video reader is loaded only for a video.
Media = Union[Image.Image, "VideoFrames"]

STDIN = "-"
#: Names that say a file is a video, where its first bytes do not.
VIDEO_EXTENSIONS = frozenset(
    {".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".ts", ".m2ts", ".mts", ".mpg", ".mpeg", ".flv", ".ogv",
     ".wmv", ".3gp", ".y4m"}
)  # fmt: skip
#: ISO media files whose brand says they hold pictures (HEIF, AVIF), not a video.
PICTURE_BRANDS = frozenset({b"avif", b"avis", b"heic", b"heix", b"heim", b"heis", b"mif1", b"msf1"})
#: How many bytes of a file looks_like_video() reads.
HEAD_BYTES = 512


def looks_like_video(head: bytes) -> bool:
    """Whether a file starting with `head` is a video container: MP4 and
    QuickTime, Matroska and WebM, AVI, MPEG program and transport streams,
    FLV, Ogg, ASF (WMV), YUV4MPEG."""
    if head[4:8] == b"ftyp":
        return head[8:12] not in PICTURE_BRANDS
    if head[4:8] in (b"moov", b"mdat", b"wide"):
        return True
    if head[:4] == b"RIFF":
        return head[8:12] == b"AVI "
    if len(head) > 376 and head[0] == head[188] == head[376] == 0x47:
        return True  # MPEG-TS: a sync byte every 188
    signatures = (b"\x1a\x45\xdf\xa3", b"\x00\x00\x01\xba", b"\x00\x00\x01\xb3", b"FLV\x01", b"OggS",
                  b"\x30\x26\xb2\x75\x8e\x66\xcf\x11", b"YUV4MPEG2")  # fmt: skip
    return head.startswith(signatures)


def is_video_name(name: str) -> bool:
    """Whether a file's name says it is a video."""
    return os.path.splitext(name)[1].lower() in VIDEO_EXTENSIONS


def shown_path(path: str) -> str:
    """How messages and titles name a path given on the command line."""
    return "<stdin>" if path == STDIN else shown_name(path)


def _head(path: str) -> bytes:
    with contextlib.suppress(OSError), open(path, "rb") as file:
        if stat.S_ISREG(os.fstat(file.fileno()).st_mode):
            return file.read(HEAD_BYTES)
    return b""


def open_media(path: str, stdin: IO[bytes] | None, start: float = 0.0,
               resample: Resample = "auto") -> Media:  # fmt: skip
    """The picture or video at `path`, or read from `stdin` for "-"; a video
    from the frame shown `start` seconds in, scaled with `resample`."""
    if path != STDIN:
        return open_media_file(path, start, resample)
    if stdin is None:
        raise PictureError("<stdin>: standard input is closed")
    buffer = stream_buffer(stdin)
    return _opened(buffer, buffer.getvalue()[:HEAD_BYTES], shown_path(path), start, resample)


def open_media_file(path: str, start: float = 0.0, resample: Resample = "auto") -> Media:
    """The picture or video in the file at `path` (see open_media())."""
    return _opened(path, _head(path), shown_name(path), start, resample)


def still_picture(media: Media) -> Image.Image:
    """A picture as it is; a video's first frame, the video closed."""
    if isinstance(media, Image.Image):
        return media
    with media:
        return media.first_picture()


def _opened(file: str | io.BytesIO, head: bytes, name: str, start: float,
            resample: Resample) -> Media:  # fmt: skip
    if looks_like_video(head):
        return _video(file, name, start, resample)
    try:
        return open_picture(file)
    except PictureError:
        # Only a file that is there and can be read may be a video.
        if not head or not (isinstance(file, str) and is_video_name(file)):
            raise
    if isinstance(file, io.BytesIO):
        file.seek(0)
    return _video(file, name, start, resample)


def _video(file: str | io.BytesIO, name: str, start: float, resample: Resample) -> VideoFrames:
    from .video import VideoFrames

    return VideoFrames(file, name, start, resample)


def open_source(source: str | os.PathLike[str] | IO[bytes] | Image.Image, start: float = 0.0) -> Media:
    """What the Textual widget is given to show: a caller's image as it is,
    the picture or video a path names (see open_media()), or the picture in
    a binary file."""
    if isinstance(source, Image.Image):
        return source
    if isinstance(source, (str, os.PathLike)):
        return open_media(os.fspath(source), None, start)
    return open_picture(source)


@contextlib.contextmanager
def opened(source: Source) -> Iterator[Image.Image]:
    """The picture `source` names (see open_picture()), or the first frame
    of the video a path names, for as long as the block runs. A file the
    package opened is closed after it, even on an error. A caller's image is
    left unchanged: a JPEG not yet decoded is opened again from its file (so
    that it can be decoded small), or else decoded whole, never decoded
    small in place."""
    if isinstance(source, Image.Image):
        again = _opened_again(source)
        if again is None:
            if source.format == "JPEG":
                with reading(name_of(source)):
                    source.load()
            yield open_picture(source)
            return
        picture = again
    elif isinstance(source, (str, os.PathLike)):
        # A video's first frame, as an animation's.
        picture = still_picture(open_media_file(os.fspath(source)))
    else:
        picture = open_picture(source)
    with picture:
        yield picture


def _opened_again(picture: Image.Image) -> Image.Image | None:
    filename = getattr(picture, "filename", None)
    if picture.format != "JPEG" or not getattr(picture, "tile", None) or not isinstance(filename, str) or not filename:
        return None
    try:
        again = open_picture(filename)
    except PictureError:
        return None
    if (again.format, again.size, again.mode) != (picture.format, picture.size, picture.mode):
        again.close()  # changed since: the caller's picture is the one to show
        return None
    return again
