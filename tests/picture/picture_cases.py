"""Pictures and files shared by the tests of zorvane_picture and its viewer."""

import io
import struct

import numpy as np
from PIL import Image

from terminal_cells import PICTURE
from zorvane_picture.prepared import TRANSPARENT_KEY


def photo(width, height, seed=3):
    """A smooth gradient with noise: thousands of colours, no flat areas."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    pixels = np.stack([x * 255 / width, y * 255 / height, (x + y) * 128 / (width + height)], axis=-1)
    pixels += rng.integers(0, 40, (height, width, 3))
    return Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))


def transparent_corner():
    """2x2: transparent top left, mostly transparent blue bottom right."""
    picture = Image.new("RGBA", (2, 2), (200, 100, 50, 255))
    picture.putpixel((0, 0), (1, 2, 3, 0))
    picture.putpixel((1, 1), (0, 0, 255, 100))
    return picture


def _write(path, data):
    path.write_bytes(data)
    return path


# (name, make the path in a temporary folder, what the one-line message says)
UNREADABLE_FILES = [
    ("missing", lambda tmp: tmp / "missing.png", "no such file"),
    ("directory", lambda tmp: tmp, "is a directory"),
    ("text", lambda tmp: _write(tmp / "notes.png", b"not a picture at all"), "not a picture Pillow can read"),
    ("cut short", lambda tmp: _write(tmp / "cut.png", PICTURE.read_bytes()[:300]), "cannot read the picture"),
    ("empty", lambda tmp: _write(tmp / "empty.png", b""), "the file is empty"),
]


def colours_of(prepared):
    """A truecolor picture as rows of (r, g, b) tuples, None where transparent."""
    assert prepared.color_system == "truecolor"
    return [
        [None if key == TRANSPARENT_KEY else (key >> 16, (key >> 8) & 0xFF, key & 0xFF) for key in row]
        for row in prepared.keys.tolist()
    ]


def pixels_of(picture):
    """What colours_of() gives for an opaque Pillow picture drawn as it is."""
    rgb = np.asarray(picture.convert("RGB"))
    return [[tuple(pixel) for pixel in row] for row in rgb.tolist()]


def sparse_gif(side, frames):
    """A GIF on a `side` x `side` canvas, written by hand so that nothing is
    decoded to make it: each frame is one pixel of data (a colour of the
    palette, in turn) claiming the extent `(x, y, width, height)`, shown for
    20 ms, and cleared to the background after it when `cleared`. A GIF
    decoder composes every frame on the whole canvas, whatever the data."""
    palette = bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])
    data = b"GIF89a" + struct.pack("<HHBBB", side, side, 0xF1, 0, 0) + palette
    data += b"!\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop forever
    for index, (x, y, width, height, cleared) in enumerate(frames):
        data += b"!\xf9\x04" + bytes([(2 if cleared else 1) << 2]) + struct.pack("<H", 2) + b"\x00\x00"
        data += b"," + struct.pack("<HHHHB", x, y, width, height, 0)
        # LZW with 2-bit pixels: clear (4), the pixel, end (5), 3 bits each.
        codes = 4 | ((1 + index % 3) << 3) | (5 << 6)
        data += b"\x02\x02" + struct.pack("<H", codes) + b"\x00"
    return data + b";"


def dotted_canvas_gif(side, count):
    """`count` one-pixel frames scattered over a `side` x `side` canvas: a few
    kilobytes that a decoder expands to the whole canvas at every frame."""
    return sparse_gif(side, [((17 * i) % side, (31 * i) % side, 1, 1, False) for i in range(count)])


def corrupt_tiff():
    """A 4x2 green TIFF whose PlanarConfiguration tag holds two values where
    one belongs: Pillow reads it, with a warning about the tag."""
    buffer = io.BytesIO()
    Image.new("RGB", (4, 2), (10, 200, 30)).save(buffer, "TIFF")
    data = bytearray(buffer.getvalue())
    (directory,) = struct.unpack_from("<L", data, 4)
    (count,) = struct.unpack_from("<H", data, directory)
    for entry in range(directory + 2, directory + 2 + 12 * count, 12):
        if struct.unpack_from("<H", data, entry)[0] == 284:
            struct.pack_into("<LHH", data, entry + 4, 2, 1, 1)
            return bytes(data)
    raise AssertionError("Pillow wrote no PlanarConfiguration tag")


def flag():
    """8x4 pixels in four flat colours: pixel art, enlarged with sharp edges."""
    picture = Image.new("RGB", (8, 4), (200, 30, 40))
    picture.paste((250, 250, 250), (0, 2, 8, 4))
    picture.paste((20, 60, 160), (0, 0, 3, 4))
    picture.putpixel((7, 3), (240, 200, 0))
    return picture


def shown_at(picture, size):
    """`picture` resized to `size` pixels as the viewer resizes without a
    filter asked for: averaged then Lanczos to shrink; to enlarge, nearest
    neighbour for pixel art (64 colours at most), else Lanczos."""
    if picture.size == size:
        return picture
    if size[0] < picture.width or size[1] < picture.height:
        return picture.resize(size, Image.Resampling.LANCZOS, reducing_gap=3.0)
    pixel_art = picture.getcolors(64) is not None
    return picture.resize(size, Image.Resampling.NEAREST if pixel_art else Image.Resampling.LANCZOS)
