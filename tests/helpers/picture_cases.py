"""Pictures and files shared by the tests of zorvane_picture and its viewer."""

import io
import struct
import zlib

import numpy as np
from PIL import Image

from terminal_cells import PICTURE
from zorvane_picture.input.animation import AnimationFrames, frame_seconds
from zorvane_picture.cells.prepared import TRANSPARENT_KEY
from zorvane_picture.errors import BrokenPicture


def played_frames(picture, fitting):
    """(prepared, seconds) of each frame an animation plays, as the player
    takes them: the frames from the first, up to one cut short, each with
    the duration its file gives it."""
    shown = []
    for moment in AnimationFrames(picture).moments():
        try:
            shown.append((fitting.coloured(moment.decode(fitting)), frame_seconds(picture)))
        except BrokenPicture:
            if not shown:
                raise
            break
    return shown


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


def _patched_tiff(picture, tag, patch):
    """`picture` written as a TIFF, then its entry for `tag` changed by
    `patch(data, offset of the entry)`."""
    buffer = io.BytesIO()
    picture.save(buffer, "TIFF")
    data = bytearray(buffer.getvalue())
    (directory,) = struct.unpack_from("<L", data, 4)
    (count,) = struct.unpack_from("<H", data, directory)
    for entry in range(directory + 2, directory + 2 + 12 * count, 12):
        if struct.unpack_from("<H", data, entry)[0] == tag:
            patch(data, entry)
            return bytes(data)
    raise AssertionError(f"Pillow wrote no tag {tag}")


def corrupt_tiff():
    """A 4x2 green TIFF whose PlanarConfiguration tag holds two values where
    one belongs: Pillow reads it, with a warning about the tag."""

    def two_values(data, entry):
        struct.pack_into("<LHH", data, entry + 4, 2, 1, 1)

    return _patched_tiff(Image.new("RGB", (4, 2), (10, 200, 30)), 284, two_values)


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


def _s15_fixed(value):
    return struct.pack(">i", round(value * 65536))


def _xyz_tag(x, y, z):
    return b"XYZ \0\0\0\0" + _s15_fixed(x) + _s15_fixed(y) + _s15_fixed(z)


def adobe_rgb_profile():
    """The bytes of an ICC profile with Adobe RGB (1998)'s primaries, white
    point and gamma (563/256), built here as version 2 matrix/TRC profiles
    are: a 128-byte header, a tag table, the tags."""
    text = b"Adobe RGB (1998) alike\0"
    description = b"desc\0\0\0\0" + struct.pack(">I", len(text)) + text + bytes(4 + 4 + 2 + 1 + 67)
    gamma = b"curv\0\0\0\0" + struct.pack(">IH", 1, 563) + b"\0\0"
    tags = [
        (b"desc", description),
        (b"cprt", b"text\0\0\0\0none\0"),
        (b"wtpt", _xyz_tag(0.9642, 1.0, 0.8249)),
        (b"rXYZ", _xyz_tag(0.60974, 0.31111, 0.01947)),
        (b"gXYZ", _xyz_tag(0.20528, 0.62567, 0.06087)),
        (b"bXYZ", _xyz_tag(0.14919, 0.06322, 0.74457)),
        (b"rTRC", gamma),
        (b"gTRC", gamma),
        (b"bTRC", gamma),
    ]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for signature, body in tags:
        body += bytes(-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    header = struct.pack(">I4sI4s4s4s12s4s4sI4s4sQI", offset + len(data), b"none", 0x02100000, b"mntr", b"RGB ",
                         b"XYZ ", bytes(12), b"acsp", b"APPL", 0, b"none", b"none", 0, 0)  # fmt: skip
    header += _xyz_tag(0.9642, 1.0, 0.8249)[8:] + b"none" + bytes(44)
    return header + struct.pack(">I", len(tags)) + table + data


def noise(width, height, seed):
    """Random colours: every frame of an animation made of them differs."""
    return Image.fromarray(np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8))


def animated_gif(frames=4, width=12, height=8):
    """A GIF of `frames` noisy frames, and where each frame ends in it: a
    GIF of the first frames is the same bytes up to its trailer."""
    shown = [noise(width, height, seed) for seed in range(frames)]
    files = []
    for count in range(1, frames + 1):
        buffer = io.BytesIO()
        shown[0].save(buffer, "GIF", save_all=True, append_images=shown[1:count], duration=50, loop=0)
        files.append(buffer.getvalue())
    data = files[-1]
    assert all(data.startswith(first[:-1]) for first in files)
    return data, [len(first) - 1 for first in files]


def apng(frames, default=None, blend=0, **extra):
    """An animated PNG of `frames` (RGBA pictures), with `default` as its
    default image, which is not part of the animation, when given."""
    buffer = io.BytesIO()
    first, rest = (default, frames) if default is not None else (frames[0], frames[1:])
    first.save(buffer, "PNG", save_all=True, append_images=rest, default_image=default is not None, blend=blend,
               disposal=0, duration=60, loop=0, **extra)  # fmt: skip
    return buffer.getvalue()


def claiming_frames(png, count):
    """An animated PNG that claims `count` frames in its acTL chunk."""
    start = png.index(b"acTL") - 4
    body = b"acTL" + struct.pack(">II", count, 0)
    return png[:start] + struct.pack(">I", 8) + body + struct.pack(">I", zlib.crc32(body)) + png[start + 20 :]


def tiff_with_samples(samples):
    """A small TIFF whose SamplesPerPixel tag claims `samples`."""

    def claim(data, entry):
        struct.pack_into("<H", data, entry + 8, samples)

    return _patched_tiff(Image.new("RGB", (4, 2), (90, 90, 90)), 277, claim)


#: A PostScript picture that never ends: Ghostscript would spin on it.
ENDLESS_EPS = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n{ } loop\n"
