"""Opening a picture, and what its file says about it.

A source is a path, a binary file, a Pillow image or a NumPy array. Files are
opened without decoding, so that the pipeline can fit the picture first and
decode a large JPEG at a fraction of its size. What the package opens it
closes as soon as it is done, even on an error; what the caller hands it (an
image, a file) stays the caller's, unchanged. The EXIF orientation is read
here and applied after resizing, where the picture is small; so are the
frames an animation shows.
"""

from __future__ import annotations

import contextlib
import io
import logging
import os
import stat
import struct
import sys
import warnings
from collections.abc import Iterator
from typing import IO, TYPE_CHECKING, Any, TypeGuard, Union, cast

from PIL import Image, UnidentifiedImageError

from ..errors import BrokenPicture, PictureError, one_line, shown_name
from ..options import STREAM_LIMIT
from ..terminal.streams import read_up_to

if TYPE_CHECKING:
    import numpy.typing as npt

Source = Union[str, "os.PathLike[str]", IO[bytes], Image.Image, "npt.NDArray[Any]"]

#: Formats whose extra frames are an animation. Other files with several
#: images (JPEG MPO, multi-page TIFF) show their first, primary image.
ANIMATION_FORMATS = frozenset({"GIF", "PNG", "WEBP"})

# What Pillow raises for a file it cannot open or decode: plugins report
# broken data as SyntaxError, EOFError or ValueError as well as OSError, and
# a GIF cut short in a frame's header as IndexError or struct.error.
_UNREADABLE = (OSError, SyntaxError, EOFError, ValueError, IndexError, struct.error, Image.DecompressionBombError)

#: Formats Pillow decodes by running another program, which may spin
#: forever on a hostile file and writes its own errors to the terminal:
#: refused before decoding when the package opens the file.
RUNS_PROGRAMS = {"EPS": "Ghostscript"}

# Pillow logs what it finds wrong in a file (and raises as well). With no
# handler of their own, its records would reach Python's last resort, which
# prints them on stderr, over the pictures; an application that sets up
# logging still receives them.
logging.getLogger("PIL").addHandler(logging.NullHandler())

def is_array(source: object) -> TypeGuard[npt.NDArray[Any]]:
    """Whether `source` is a NumPy array. NumPy is never loaded to find out:
    without it loaded, nothing can be one."""
    numpy = sys.modules.get("numpy")
    return numpy is not None and isinstance(source, numpy.ndarray)


def picture_from_array(array: npt.NDArray[Any]) -> Image.Image:
    """A Pillow image of an (H, W) or (H, W, 1|3|4) array: uint8, uint16
    (scaled to 8 bits), bool, or floats in 0-1 (clipped)."""
    from .arrays import picture_from_array

    return picture_from_array(array)


def name_of(source: object) -> str:
    """How messages name a source."""
    if isinstance(source, (str, os.PathLike)):
        name = os.fsdecode(source)
    elif is_array(source):
        name = "array"
    else:
        name = getattr(source, "filename", None) or getattr(source, "name", None) or type(source).__name__
    return shown_name(str(name))


@contextlib.contextmanager
def reading(name: str, opening: bool = False) -> Iterator[None]:
    """Turns what Pillow raises while opening or decoding into a PictureError
    about `name`, in one line."""
    try:
        with warnings.catch_warnings():
            # Pillow's warnings about corrupt metadata say nothing the user can act on.
            warnings.simplefilter("ignore", UserWarning)
            # Opening, the size is judged afterwards (a large JPEG is decoded
            # small); a later frame may be far larger than the picture was.
            warnings.simplefilter("ignore" if opening else "error", Image.DecompressionBombWarning)
            yield
    except PictureError:
        raise
    except FileNotFoundError:
        raise PictureError(f"{name}: no such file") from None
    except IsADirectoryError:
        raise PictureError(f"{name}: is a directory, not a picture") from None
    except PermissionError:
        raise PictureError(f"{name}: permission denied") from None
    except UnidentifiedImageError:
        raise PictureError(f"{name}: not a picture Pillow can read") from None
    except MemoryError:
        raise PictureError(f"{name}: not enough memory to decode the picture") from None
    except (Image.DecompressionBombWarning, Image.DecompressionBombError) as error:
        raise PictureError(f"{name}: too large to decode safely ({one_line(error)})") from None
    except _UNREADABLE as error:
        raise BrokenPicture(f"{name}: cannot read the picture ({one_line(error)})") from None


def open_picture(source: Source) -> Image.Image:
    """The picture `source` names, opened but not necessarily decoded; an
    image is itself. Raises PictureError for anything that is not a picture,
    or an empty one."""
    if isinstance(source, Image.Image):
        picture = source
    elif is_array(source):
        picture = picture_from_array(source)
    elif isinstance(source, (str, bytes, os.PathLike)) or hasattr(source, "read"):
        return _from_file(cast("str | bytes | os.PathLike[str] | IO[bytes]", source))
    else:
        raise TypeError(
            f"a picture is a path, a binary file, a Pillow image or a NumPy array, not {type(source).__name__}"
        )
    _refuse_empty(picture, name_of(source))
    return picture


def _refuse_empty(picture: Image.Image, name: str) -> None:
    if picture.width == 0 or picture.height == 0:
        raise PictureError(f"{name}: the picture is empty")


def _from_file(source: Union[str, bytes, "os.PathLike[str]", IO[bytes]]) -> Image.Image:
    name = name_of(source)
    try:
        with reading(name, opening=True):
            picture = Image.open(source)
    except PictureError:
        if _is_empty(source):
            raise PictureError(f"{name}: the file is empty") from None
        raise
    with contextlib.ExitStack() as on_error:
        # A refused picture's file is closed at once (a caller's stream is left open).
        on_error.enter_context(picture)
        _refuse_empty(picture, name)
        program = RUNS_PROGRAMS.get(picture.format or "")
        if program is not None:
            raise PictureError(f"{name}: {picture.format} pictures are not shown (decoding them runs {program})")
        # Past Pillow's warning, only a JPEG is decoded: at a fraction of its size.
        limit = Image.MAX_IMAGE_PIXELS
        if limit is not None and picture.width * picture.height > limit and picture.format != "JPEG":
            raise PictureError(
                f"{name}: too large to decode safely ({picture.width}x{picture.height} pixels, more than {limit})"
            )
        if first_frame(picture):
            # With no frame to show but the default image, it is all there is.
            with contextlib.suppress(BrokenPicture), reading(name, opening=True):
                seek_frame(picture, 0)
        on_error.pop_all()
    return picture


def reusable(source: Source) -> Source:
    """`source` kept to be opened again each time the picture is drawn
    (see opened()): an array made a picture once, and a stream that cannot
    seek read whole first."""
    if is_array(source):
        return picture_from_array(source)
    if not isinstance(source, (str, bytes, os.PathLike, Image.Image)) and hasattr(source, "read"):
        seekable = getattr(source, "seekable", None)
        if not (callable(seekable) and seekable()):
            buffer = io.BytesIO(source.read())
            buffer.name = name_of(source)
            return buffer
    return source


def _is_empty(source: Union[str, bytes, "os.PathLike[str]", IO[bytes]]) -> bool:
    # Asked only of what Pillow could not open. Pipes and devices have no
    # size to go by.
    try:
        if isinstance(source, (str, bytes, os.PathLike)):
            status = os.stat(source)
            return stat.S_ISREG(status.st_mode) and status.st_size == 0
        return source.seekable() and source.seek(0, os.SEEK_END) == 0
    except (OSError, ValueError):
        return False


def read_stream(stream: IO[bytes], name: str = "<stdin>", limit: int = STREAM_LIMIT) -> Image.Image:
    """A picture read whole from a binary stream that cannot seek (stdin),
    refused when it holds more than `limit` bytes."""
    return open_picture(stream_buffer(stream, name, limit))


def stream_buffer(stream: IO[bytes], name: str = "<stdin>", limit: int = STREAM_LIMIT) -> io.BytesIO:
    """What a stream that cannot seek holds, read whole into a buffer named
    `name`, refused when it holds more than `limit` bytes."""
    data = read_up_to(stream, limit + 1)
    if len(data) > limit:
        raise PictureError(f"{name}: more than {limit // (1024 * 1024)} MiB; give a file instead")
    buffer = io.BytesIO(data)
    buffer.name = name
    return buffer


def frames_held(picture: Image.Image) -> int:
    """How many frames `picture` holds as far as their headers can be read,
    at least 1 (a GIF cut short in a later frame's header: the frames
    before it). The frames themselves may still be cut short."""
    current = picture.tell()
    try:
        return max(1, int(getattr(picture, "n_frames", 1)))
    except _UNREADABLE:
        # A GIF counts its frames by reading their headers, and stops at
        # the last it read whole.
        held = picture.tell() + 1
    with reading(name_of(picture)):
        picture.seek(current)
    return held


def first_frame(picture: Image.Image) -> int:
    """Where an animation starts: 1 in an animated PNG whose first image is
    a default image for viewers that cannot animate (browsers never show
    it), else 0."""
    hidden = picture.format == "PNG" and bool(picture.info.get("default_image"))
    return 1 if hidden and frames_held(picture) > 1 else 0


def seek_frame(picture: Image.Image, index: int) -> None:
    """Moves `picture` to frame `index` of its animation (see first_frame())."""
    first = first_frame(picture)
    if first and (picture.tell() == 0 or picture.tell() > first + index):
        picture.seek(0)
        from PIL import PngImagePlugin

        if isinstance(picture, PngImagePlugin.PngImageFile):
            # Pillow draws the first frame over the default image; a browser
            # draws it on a clear canvas.
            picture.dispose_op = PngImagePlugin.Disposal.OP_BACKGROUND
            picture.dispose_extent = (0, 0, *picture.size)
    picture.seek(first + index)


def is_animation(picture: Image.Image) -> bool:
    """Whether `picture` is an animation: several frames in a format made for them."""
    return picture.format in ANIMATION_FORMATS and frames_held(picture) - first_frame(picture) > 1
