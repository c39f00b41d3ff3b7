"""Draws a picture in the terminal through zorvane, shared by demo.py and show.py.

The module turns palette indices into one cell string per pair of pixel rows,
"{lower colour} on {upper colour}"; that string is a Rich style, so a lower
half block printed with it colours the bottom half of the cell with the lower
pixel and the top half with the upper one.
"""

from itertools import groupby
from pathlib import Path

import numpy as np
from PIL import Image
from rich.console import Console
from rich.text import Text

import zorvane

DEFAULT_PICTURE = Path(__file__).resolve().parent.parent / "assets" / "landscape.png"
LOWER_HALF_BLOCK = "\u2584"
MAX_COLOURS = 256

# What Pillow raises for a file it cannot open or decode: plugins report
# broken data as SyntaxError, EOFError or ValueError as well as OSError.
_UNREADABLE = (OSError, SyntaxError, EOFError, ValueError, Image.DecompressionBombError)


class PictureError(Exception):
    """A picture that cannot be drawn; the message is meant for the user."""


def load_picture(path):
    """The picture at `path` as RGB, fully decoded, or PictureError."""
    path = Path(path)
    try:
        with Image.open(path) as opened:
            picture = _without_alpha(opened)
    except FileNotFoundError:
        raise PictureError(f"{path}: no such file") from None
    except IsADirectoryError:
        raise PictureError(f"{path}: is a directory, not a picture") from None
    except PermissionError:
        raise PictureError(f"{path}: permission denied") from None
    except Image.UnidentifiedImageError:
        raise PictureError(f"{path}: not a picture Pillow can read") from None
    except _UNREADABLE as error:
        # Kept to one line whatever the decoder said.
        detail = " ".join(str(error).split()) or type(error).__name__
        raise PictureError(f"{path}: cannot read the picture ({detail})") from None
    if picture.width == 0 or picture.height == 0:
        raise PictureError(f"{path}: the picture is empty")
    return picture


def _without_alpha(picture):
    # Transparent pixels often hold arbitrary colours; over black they look as
    # they would on a dark terminal.
    if picture.mode in ("RGBA", "LA", "PA") or "transparency" in picture.info:
        rgba = picture.convert("RGBA")
        return Image.alpha_composite(Image.new("RGBA", rgba.size, (0, 0, 0, 255)), rgba).convert("RGB")
    return picture.convert("RGB")


def fit_to_width(picture, columns):
    """The picture scaled to `columns` pixels across, one per terminal column.

    A terminal cell is about twice as tall as it is wide and shows two pixel
    rows, so pixels stay square when the height scales by the same factor as
    the width. The height is rounded to an even count, since an unpaired last
    row is never drawn.
    """
    if columns < 1:
        raise ValueError(f"width must be at least 1, not {columns}")
    rows = max(2, 2 * round(picture.height * columns / picture.width / 2))
    if (columns, rows) == picture.size:
        return picture
    # Enlarging with NEAREST keeps small pictures' flat colours exact instead
    # of smearing them into new ones; shrinking averages what it drops.
    shrinking = columns < picture.width
    return picture.resize((columns, rows), Image.Resampling.LANCZOS if shrinking else Image.Resampling.NEAREST)


def palette_indices(picture):
    """(indices, palette texts) for an RGB picture: an int64 array of the
    picture's shape and "rgb(r,g,b)" texts, at most MAX_COLOURS of them.

    Pictures with few colours keep them exactly; others are quantised.
    """
    pixels = np.asarray(picture.convert("RGB"), dtype=np.uint32)
    packed = (pixels[..., 0] << 16) | (pixels[..., 1] << 8) | pixels[..., 2]
    colours, indices = np.unique(packed, return_inverse=True)
    if len(colours) <= MAX_COLOURS:
        palette = [f"rgb({c >> 16},{(c >> 8) & 0xFF},{c & 0xFF})" for c in colours.tolist()]
        return indices.reshape(packed.shape).astype(np.int64), palette
    # Dithering would scatter single-pixel noise that half blocks make large.
    quantised = picture.convert("RGB").quantize(
        MAX_COLOURS, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE
    )
    entries = quantised.getpalette()
    palette = [f"rgb({r},{g},{b})" for r, g, b in zip(entries[0::3], entries[1::3], entries[2::3])]
    return np.asarray(quantised, dtype=np.int64), palette


def picture_text(picture):
    """The picture as Rich text: a lower half block per cell, styled by the
    module's cell string, and a line break after each pair of pixel rows."""
    indices, palette = palette_indices(picture)
    cells = zorvane._colour_strings_with_newlines_quibrel(indices, palette)
    text = Text()
    # One span per run of equal cells: Rich writes a colour sequence per span.
    for cell, run in groupby(cells):
        count = len(list(run))
        if cell == "\n":
            text.append("\n" * count)
        else:
            text.append(LOWER_HALF_BLOCK * count, style=cell)
    return text


def draw(picture, columns, console=None):
    """Prints `picture` scaled to `columns` terminal columns."""
    console = console or Console()
    # soft_wrap keeps Rich from folding lines wider than it thinks the
    # terminal is: the width was chosen by the caller.
    console.print(picture_text(fit_to_width(picture, columns)), end="", soft_wrap=True)
