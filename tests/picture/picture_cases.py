"""Pictures and files shared by the tests of zorvane_picture and its viewer."""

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
    ("empty", lambda tmp: _write(tmp / "empty.png", b""), "not a picture Pillow can read"),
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
