"""Reads X Window Dump (XWD) pictures: the format of `xwd` and of the
framebuffer file that Xvfb keeps with -fbdir. Only what an X server of depth
24 writes is read: ZPixmap, 32 bits a pixel, TrueColor or DirectColor
masks of 8 bits each."""

from __future__ import annotations

import struct

import numpy as np
from PIL import Image

_HEADER_FIELDS = (
    "header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height xoffset "
    "byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line visual_class "
    "red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors"
).split()
_ZPIXMAP = 2
_LSB_FIRST = 0
_COLOUR_ENTRY_BYTES = 12


class XwdError(ValueError):
    pass


def header(data: bytes | memoryview) -> dict[str, int]:
    """The header fields that matter for the pixels (all CARD32, big-endian)."""
    values = struct.unpack_from(f">{len(_HEADER_FIELDS)}I", data, 0)
    fields = dict(zip(_HEADER_FIELDS, values, strict=True))
    if fields["file_version"] != 7:
        raise XwdError(f"XWD version {fields['file_version']}, only 7 is read")
    return fields


def read_xwd(data: bytes | memoryview, box: tuple[int, int, int, int] | None = None) -> Image.Image:
    """The picture in `data` as RGB, or only the part `box` (left, top,
    right, bottom) of it, which is cut before the colours are taken apart."""
    fields = header(data)
    if fields["pixmap_format"] != _ZPIXMAP or fields["bits_per_pixel"] != 32:
        raise XwdError(
            f"XWD of format {fields['pixmap_format']} with {fields['bits_per_pixel']} bits a pixel: "
            "only ZPixmap with 32 is read"
        )
    masks = [fields["red_mask"], fields["green_mask"], fields["blue_mask"]]
    if any(mask >> _shift(mask) != 0xFF for mask in masks):
        raise XwdError(f"colour masks {[hex(mask) for mask in masks]}: only masks of 8 bits are read")
    width, height, stride = fields["pixmap_width"], fields["pixmap_height"], fields["bytes_per_line"]
    start = fields["header_size"] + fields["ncolors"] * _COLOUR_ENTRY_BYTES
    order = "<" if fields["byte_order"] == _LSB_FIRST else ">"
    rows = np.frombuffer(data, dtype=f"{order}u4", count=height * stride // 4, offset=start)
    pixels = rows.reshape(height, stride // 4)[:, :width]
    if box is not None:
        left, top, right, bottom = box
        if not (0 <= left < right <= width and 0 <= top < bottom <= height):
            raise XwdError(f"box {box} is not inside the {width}x{height} picture")
        pixels = pixels[top:bottom, left:right]
    channels = [(pixels & mask) >> _shift(mask) for mask in masks]
    return Image.fromarray(np.stack(channels, axis=-1).astype(np.uint8))


def _shift(mask: int) -> int:
    return (mask & -mask).bit_length() - 1
