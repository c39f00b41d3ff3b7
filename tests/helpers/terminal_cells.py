"""Reading drawn pictures back from terminal output: which character each
cell shows and its 24-bit foreground and background, from SGR sequences."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
PICTURE = ROOT / "assets" / "landscape.png"
ANIMATION = ROOT / "assets" / "sunrise.gif"
LOWER_HALF_BLOCK = "\u2584"
UPPER_HALF_BLOCK = "\u2580"

_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def _apply_sgr(parameters, foreground, background):
    # tmux and Rich both separate with ';', but ITU-style ':' means the same here.
    codes = [int(code) if code else 0 for code in re.split("[;:]", parameters)]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            foreground = background = None
        elif code in (38, 48) and i + 1 < len(codes) and codes[i + 1] == 2:
            colour = tuple(codes[i + 2 : i + 5])
            i += 4
            foreground, background = (colour, background) if code == 38 else (foreground, colour)
        elif code in (38, 48) and i + 1 < len(codes) and codes[i + 1] == 5:
            # A palette colour means truecolor was lost; keep it visibly different.
            colour = ("palette", codes[i + 2] if i + 2 < len(codes) else None)
            i += 2
            foreground, background = (colour, background) if code == 38 else (foreground, colour)
        elif 30 <= code <= 37 or 90 <= code <= 97:
            foreground = ("standard", code - 30 if code < 90 else code - 82)
        elif 40 <= code <= 47 or 100 <= code <= 107:
            background = ("standard", code - 40 if code < 100 else code - 92)
        elif code == 39:
            foreground = None
        elif code == 49:
            background = None
        i += 1
    return foreground, background


def read_cells(text):
    """One list per line of `(character, foreground, background)`, colours as
    (r, g, b) tuples or None for the terminal's default."""
    lines = []
    foreground = background = None
    for line in text.split("\n"):
        cells = []
        parts = _SGR.split(line)
        for index, part in enumerate(parts):
            if index % 2:
                foreground, background = _apply_sgr(part, foreground, background)
            else:
                cells.extend((character, foreground, background) for character in part)
        lines.append(cells)
    return lines


def picture_lines(text):
    """The lines that show picture cells, as lists of (foreground, background)."""
    return [
        [(fg, bg) for character, fg, bg in cells if character == LOWER_HALF_BLOCK]
        for cells in read_cells(text)
        if any(character == LOWER_HALF_BLOCK for character, _, _ in cells)
    ]


def expected_lines(picture):
    """What a half-block drawing of `picture` shows: per text line, per column,
    (lower pixel, upper pixel), the lower one being the foreground."""
    rgb = picture.convert("RGB")
    return [
        [(rgb.getpixel((x, y + 1)), rgb.getpixel((x, y))) for x in range(rgb.width)]
        for y in range(0, rgb.height - 1, 2)
    ]


def half_blocks(text):
    """Each line of drawn cells as (upper, lower) colours: None where the
    terminal's background shows. Reads lower and upper half blocks and
    spaces, as a picture with transparent pixels is drawn."""
    shown = []
    for cells in read_cells(text):
        line = []
        for character, fg, bg in cells:
            if character == LOWER_HALF_BLOCK:
                line.append((bg, fg))
            elif character == UPPER_HALF_BLOCK:
                line.append((fg, bg))
            elif character == " " and bg is None:
                line.append((None, None))
        while line and line[-1] == (None, None):
            line.pop()  # the rest of the line, not the picture
        if line:
            shown.append(line)
    return shown
