"""Opening a picture and reading its pixels as the file means them.

A source is a path, a binary file, a Pillow image or a NumPy array. Files are
opened without decoding, so that the pipeline can fit the picture first and
decode a large JPEG at a fraction of its size. Whatever the mode, pixels come
out as 8-bit L, LA, RGB or RGBA; the EXIF orientation is read here and
applied after resizing, where the picture is small.
"""

from __future__ import annotations

import contextlib
import io
import os
import stat
import warnings
from collections.abc import Iterator
from typing import IO, Any, Union

import numpy as np
import numpy.typing as npt
from PIL import Image, UnidentifiedImageError

from .options import STREAM_LIMIT
from .streams import read_up_to

Source = Union[str, "os.PathLike[str]", IO[bytes], Image.Image, npt.NDArray[Any]]

#: Formats whose extra frames are an animation. Other files with several
#: images (JPEG MPO, multi-page TIFF) show their first, primary image.
ANIMATION_FORMATS = frozenset({"GIF", "PNG", "WEBP"})

# What Pillow raises for a file it cannot open or decode: plugins report
# broken data as SyntaxError, EOFError or ValueError as well as OSError.
_UNREADABLE = (OSError, SyntaxError, EOFError, ValueError, Image.DecompressionBombError)

# EXIF orientation to the transposition that shows the picture upright.
_ORIENTATIONS = {
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_270,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_90,
}
_SWAPS_SIDES = frozenset({Image.Transpose.TRANSPOSE, Image.Transpose.ROTATE_270, Image.Transpose.TRANSVERSE,
                          Image.Transpose.ROTATE_90})  # fmt: skip


class PictureError(Exception):
    """A picture that cannot be shown; the message is one line, meant for the user."""


def shown_name(name: str) -> str:
    """`name` with control characters escaped, safe to print in one line."""
    if name.isprintable():
        return name
    return "".join(character if character.isprintable() else character.encode("unicode_escape").decode("ascii")
                   for character in name)  # fmt: skip


def name_of(source: object) -> str:
    """How messages name a source."""
    if isinstance(source, (str, os.PathLike)):
        name = os.fsdecode(source)
    elif isinstance(source, np.ndarray):
        name = "array"
    else:
        name = getattr(source, "filename", None) or getattr(source, "name", None) or type(source).__name__
    return shown_name(str(name))


def one_line(error: BaseException) -> str:
    """An exception's message on one line, or its type's name."""
    return " ".join(str(error).split()) or type(error).__name__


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
        raise PictureError(f"{name}: cannot read the picture ({one_line(error)})") from None


def open_picture(source: Source) -> Image.Image:
    """The picture `source` names, opened but not necessarily decoded.
    Raises PictureError for anything that is not a picture, or an empty one."""
    if isinstance(source, Image.Image):
        picture = source
    elif isinstance(source, np.ndarray):
        picture = picture_from_array(source)
    elif isinstance(source, (str, bytes, os.PathLike)) or hasattr(source, "read"):
        picture = _from_file(source)
    else:
        raise TypeError(
            f"a picture is a path, a binary file, a Pillow image or a NumPy array, not {type(source).__name__}"
        )
    if picture.width == 0 or picture.height == 0:
        raise PictureError(f"{name_of(source)}: the picture is empty")
    return picture


def _from_file(source: Union[str, bytes, "os.PathLike[str]", IO[bytes]]) -> Image.Image:
    name = name_of(source)
    try:
        with reading(name, opening=True):
            picture = Image.open(source)
    except PictureError:
        if _is_empty(source):
            raise PictureError(f"{name}: the file is empty") from None
        raise
    # Past Pillow's warning, only a JPEG is decoded: at a fraction of its size.
    limit = Image.MAX_IMAGE_PIXELS
    if limit is not None and picture.width * picture.height > limit and picture.format != "JPEG":
        raise PictureError(
            f"{name}: too large to decode safely ({picture.width}x{picture.height} pixels, more than {limit})"
        )
    return picture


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
    data = read_up_to(stream, limit + 1)
    if len(data) > limit:
        raise PictureError(f"{name}: more than {limit // (1024 * 1024)} MiB; give a file instead")
    buffer = io.BytesIO(data)
    buffer.name = name
    return open_picture(buffer)


def picture_from_array(array: npt.NDArray[Any]) -> Image.Image:
    """A Pillow image of an (H, W) or (H, W, 1|3|4) array: uint8, uint16
    (scaled to 8 bits), bool, or floats in 0-1 (clipped)."""
    if array.ndim not in (2, 3) or (array.ndim == 3 and array.shape[2] not in (1, 3, 4)):
        raise ValueError(f"an array picture is (height, width) or (height, width, 1|3|4), not {array.shape}")
    if array.dtype == np.uint8:
        pixels = array
    elif array.dtype == np.uint16:
        pixels = _scale_16_bit(array)
    elif array.dtype == np.bool_:
        pixels = array.astype(np.uint8) * np.uint8(255)
    elif np.issubdtype(array.dtype, np.floating):
        pixels = (np.clip(np.nan_to_num(array, nan=0.0), 0.0, 1.0) * 255 + 0.5).astype(np.uint8)
    else:
        raise TypeError(f"an array picture is uint8, uint16, bool or float (0-1), not {array.dtype}")
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise PictureError("array: the picture is empty")
    if pixels.ndim == 3 and pixels.shape[2] == 1:
        pixels = pixels[..., 0]
    mode = "L" if pixels.ndim == 2 else "RGB" if pixels.shape[2] == 3 else "RGBA"
    return Image.fromarray(np.ascontiguousarray(pixels), mode)


def _scale_16_bit(values: npt.NDArray[Any]) -> npt.NDArray[np.uint8]:
    wide = np.clip(values, 0, 65535).astype(np.uint32)
    scaled: npt.NDArray[np.uint8] = ((wide * 255 + 32767) // 65535).astype(np.uint8)
    return scaled


def is_animation(picture: Image.Image) -> bool:
    """Whether `picture` is an animation: several frames in a format made for them."""
    return (
        picture.format in ANIMATION_FORMATS
        and bool(getattr(picture, "is_animated", False))
        and getattr(picture, "n_frames", 1) > 1
    )


def orientation(picture: Image.Image) -> Image.Transpose | None:
    """The transposition that shows `picture` upright, from its EXIF orientation."""
    try:
        value = picture.getexif().get(0x0112)
    except Exception:  # noqa: BLE001 - broken metadata: show the picture as stored
        return None
    return _ORIENTATIONS.get(value) if isinstance(value, int) else None


def upright_size(size: tuple[int, int], turn: Image.Transpose | None) -> tuple[int, int]:
    """A size as it is after `turn`, or before it: the sides swap or they don't."""
    return (size[1], size[0]) if turn in _SWAPS_SIDES else size


def has_alpha(picture: Image.Image) -> bool:
    """Whether some pixel of `picture` may be transparent."""
    return picture.mode in ("RGBA", "LA", "PA", "RGBa", "La") or "transparency" in picture.info


def eight_bit(picture: Image.Image) -> Image.Image:
    """`picture` decoded as 8-bit L, LA, RGB or RGBA: 16- and 32-bit integer
    pixels scaled from 0-65535, floating ones taken as 0-1 when none is
    above 1, else as 0-255."""
    mode = picture.mode
    if mode in ("LA", "RGBA") or (mode in ("L", "RGB") and "transparency" not in picture.info):
        picture.load()
        return picture
    if mode.startswith("I"):
        return Image.fromarray(_scale_16_bit(np.asarray(picture)), "L")
    if mode == "F":
        values = np.nan_to_num(np.asarray(picture, np.float64), nan=0.0)
        scale = 255.0 if values.size and float(np.max(values)) <= 1.0 else 1.0
        return Image.fromarray((np.clip(values * scale, 0, 255) + 0.5).astype(np.uint8), "L")
    if mode in ("1", "P", "PA") or has_alpha(picture):
        # Palettes, transparency and 1-bit pixels are expanded by Pillow.
        return picture.convert("RGBA" if has_alpha(picture) else "RGB")
    try:
        return picture.convert("RGB")
    except ValueError:
        raise PictureError(f"{name_of(picture)}: cannot show pictures of mode {mode}") from None
