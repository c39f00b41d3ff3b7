"""A picture's turn: the transposition its EXIF orientation asks for to
show it upright, read without decoding it, and sizes before and after."""

from __future__ import annotations

import struct

from PIL import Image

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



def orientation(picture: Image.Image) -> Image.Transpose | None:
    """The transposition that shows `picture` upright, from its EXIF orientation."""
    raw = picture.info.get("exif")
    if isinstance(raw, bytes):
        # Read straight from the EXIF block the file carries: Pillow's own
        # reading loads its TIFF reader and what that needs, a tenth of the
        # viewer's start-up, for one number.
        value = exif_orientation(raw)
    elif picture.format == "JPEG":
        return None  # a JPEG's EXIF is in info, where there is one
    else:
        try:
            value = picture.getexif().get(0x0112)
        except Exception:  # noqa: BLE001 - broken metadata: show the picture as stored
            return None
    return _ORIENTATIONS.get(value) if isinstance(value, int) else None


def exif_orientation(exif: bytes) -> int | None:
    """The orientation tag (0x0112) of the first image in an EXIF block
    (a TIFF header and its directories, after "Exif\\0\\0" in a JPEG), or
    None where there is none or the block is broken."""
    data = exif[6:] if exif.startswith(b"Exif\0\0") else exif
    order = {b"II": "<", b"MM": ">"}.get(data[:2])
    if order is None or len(data) < 8:
        return None
    (directory,) = struct.unpack_from(order + "I", data, 4)
    if directory + 2 > len(data):
        return None
    (count,) = struct.unpack_from(order + "H", data, directory)
    for entry in range(directory + 2, min(len(data) - 11, directory + 2 + 12 * count), 12):
        tag, kind, values = struct.unpack_from(order + "HHI", data, entry)
        if tag == 0x0112:
            # A SHORT, held in the entry itself.
            return int(struct.unpack_from(order + "H", data, entry + 8)[0]) if kind == 3 and values == 1 else None
    return None


def upright_size(size: tuple[int, int], turn: Image.Transpose | None) -> tuple[int, int]:
    """A size as it is after `turn`, or before it: the sides swap or they don't."""
    return (size[1], size[0]) if turn in _SWAPS_SIDES else size
