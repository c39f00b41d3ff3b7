"""Terminal output read back into pixels: each cell of half-block text is two
pixels, upper and lower, coloured by the SGR state it was written in.

Understood: SGR 0/empty (reset), 7/27 (reverse video), 39/49 (default
colours), 30-37/90-97 and 40-47/100-107 (the 16 system colours),
38;5;n/48;5;n (xterm's 256), 38;2;r;g;b/48;2;r;g;b (truecolor); REP
(ESC[nb) and cursor-forward (ESC[nC) as some writers compress with them.
Cells are "▄", "▀", "█", " " and the other block elements by how much of each
pixel they cover; any other character counts as covering half of both and
is reported, as is any escape sequence not listed here.
"""

from __future__ import annotations

import re
from collections import Counter
from dataclasses import dataclass, field

import numpy as np
import numpy.typing as npt

from xterm256 import PALETTE, SYSTEM

# What the terminal's own colours are taken to be where a writer leaves them.
DEFAULT_BACKGROUND = (0, 0, 0)
DEFAULT_FOREGROUND = SYSTEM[7]
_DEFAULT_BG = -1
_DEFAULT_FG = -2

# (share of the upper pixel, share of the lower pixel) drawn in the foreground.
_BLOCKS: dict[str, tuple[float, float]] = {
    " ": (0.0, 0.0), "\u2584": (0.0, 1.0), "\u2580": (1.0, 0.0), "\u2588": (1.0, 1.0),
    "\u258c": (0.5, 0.5), "\u2590": (0.5, 0.5), "\u2594": (0.25, 0.0),
    "\u2596": (0.0, 0.5), "\u2597": (0.0, 0.5), "\u2598": (0.5, 0.0), "\u259d": (0.5, 0.0),
    "\u2599": (0.5, 1.0), "\u259a": (0.5, 0.5), "\u259b": (1.0, 0.5), "\u259c": (1.0, 0.5),
    "\u259e": (0.5, 0.5), "\u259f": (0.5, 1.0),
    "\u2591": (0.25, 0.25), "\u2592": (0.5, 0.5), "\u2593": (0.75, 0.75),
}  # fmt: skip
for _eighths in range(1, 8):
    # ▁..▇ fill the cell from the bottom; ▉..▏ from the left.
    _BLOCKS[chr(0x2580 + _eighths)] = (max(0.0, _eighths / 4 - 1), min(1.0, _eighths / 4))
    _BLOCKS[chr(0x2590 - _eighths)] = (_eighths / 8, _eighths / 8)
_HALF_BLOCKS = {" ", "\u2584", "\u2580", "\u2588"}
_IGNORED_CSI = {"?25l", "?25h", "?7l", "?7h"}

_TOKEN = re.compile(
    r"\x1b\[(?P<sgr>[0-9;]*)m"
    r"|\x1b\[(?P<csi>[0-9;?<=>]*)(?P<final>[ -/]*[@-~])"
    r"|(?P<esc>\x1b.?)"
    r"|(?P<text>[^\x1b]+)",
    re.DOTALL,
)


@dataclass
class Grid:
    """The pixels a terminal shows for the parsed text: `rgb` (rows, cols, 3)
    with the terminal's own background where `painted` is False."""

    rgb: npt.NDArray[np.uint8]
    painted: npt.NDArray[np.bool_]
    other_symbols: Counter[str] = field(default_factory=Counter)
    unknown_sequences: Counter[str] = field(default_factory=Counter)
    ragged_lines: bool = False

    @property
    def cells(self) -> tuple[int, int]:
        """(columns, lines)."""
        return self.rgb.shape[1], self.rgb.shape[0] // 2


def _pack(r: int, g: int, b: int) -> int:
    return (r << 16) | (g << 8) | b


class _State:
    def __init__(self) -> None:
        self.fg, self.bg, self.reverse = _DEFAULT_FG, _DEFAULT_BG, False

    def colours(self) -> tuple[int, int]:
        return (self.bg, self.fg) if self.reverse else (self.fg, self.bg)

    def apply(self, text: str, unknown: Counter[str]) -> None:
        params = [int(p) if p else 0 for p in text.split(";")] if text else [0]
        i = 0
        while i < len(params):
            code = params[i]
            if code in (38, 48) and i + 1 < len(params):
                colour, used = self._extended(params[i + 1 :])
                if colour is None:
                    unknown[f"SGR {text}"] += 1
                    return
                if code == 38:
                    self.fg = colour
                else:
                    self.bg = colour
                i += 1 + used
                continue
            if code == 0:
                self.fg, self.bg, self.reverse = _DEFAULT_FG, _DEFAULT_BG, False
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif code == 39:
                self.fg = _DEFAULT_FG
            elif code == 49:
                self.bg = _DEFAULT_BG
            elif 30 <= code <= 37 or 90 <= code <= 97:
                self.fg = _pack(*SYSTEM[code - 30 if code < 90 else code - 82])
            elif 40 <= code <= 47 or 100 <= code <= 107:
                self.bg = _pack(*SYSTEM[code - 40 if code < 100 else code - 92])
            elif code not in (1, 2, 3, 4, 5, 22, 23, 24, 25):
                unknown[f"SGR {code}"] += 1
            i += 1

    @staticmethod
    def _extended(rest: list[int]) -> tuple[int | None, int]:
        if rest[0] == 5 and len(rest) >= 2 and 0 <= rest[1] < 256:
            return _pack(*(int(c) for c in PALETTE[rest[1]])), 2
        if rest[0] == 2 and len(rest) >= 4 and all(0 <= c < 256 for c in rest[1:4]):
            return _pack(*rest[1:4]), 4
        return None, 0


def _resolve(colours: npt.NDArray[np.int64]) -> npt.NDArray[np.float64]:
    rgb = np.stack([(colours >> 16) & 0xFF, (colours >> 8) & 0xFF, colours & 0xFF], axis=-1).astype(np.float64)
    rgb[colours == _DEFAULT_BG] = DEFAULT_BACKGROUND
    rgb[colours == _DEFAULT_FG] = DEFAULT_FOREGROUND
    return rgb


def _line_pixels(
    chunks: list[tuple[str, int, int]], others: Counter[str]
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.bool_]]:
    """(2, n, 3) colours and (2, n) painted flags of one line's cells."""
    text = "".join(chunk for chunk, _, _ in chunks)
    lengths = [len(chunk) for chunk, _, _ in chunks]
    fg = np.repeat(np.array([f for _, f, _ in chunks], np.int64), lengths)
    bg = np.repeat(np.array([b for _, _, b in chunks], np.int64), lengths)
    for symbol in set(text) - _HALF_BLOCKS:
        others[symbol] += text.count(symbol)
    codes = np.frombuffer(text.encode("utf-32-le"), np.uint32)
    distinct, where = np.unique(codes, return_inverse=True)
    shares = np.array([_BLOCKS.get(chr(code), (0.5, 0.5)) for code in distinct.tolist()], np.float64).reshape(-1, 2)
    cover = shares[where].T
    front, back = _resolve(fg), _resolve(bg)
    rgb = cover[..., None] * front + (1 - cover[..., None]) * back
    painted = np.where(cover >= 0.5, fg != _DEFAULT_BG, bg != _DEFAULT_BG)
    return rgb, painted


def parse(output: str) -> Grid:
    """The pixel grid (two pixel rows per text line) that `output` draws on
    a fresh screen, from its top left corner."""
    state = _State()
    unknown: Counter[str] = Counter()
    others: Counter[str] = Counter()
    lines: list[list[tuple[str, int, int]]] = [[]]
    last_symbol = " "
    for token in _TOKEN.finditer(output):
        kind = token.lastgroup
        if kind == "sgr":
            state.apply(token["sgr"], unknown)
        elif kind == "text":
            pieces = token["text"].replace("\r", "").split("\n")
            for n, piece in enumerate(pieces):
                if n:
                    lines.append([])
                if piece:
                    lines[-1].append((piece, *state.colours()))
                    last_symbol = piece[-1]
        elif kind == "final":
            csi, final = token["csi"], token["final"]
            count = int(csi) if csi.isdigit() else 1
            if final == "b":
                lines[-1].append((last_symbol * count, *state.colours()))
            elif final == "C":
                lines[-1].append((" " * count, _DEFAULT_FG, _DEFAULT_BG))
            elif csi + final not in _IGNORED_CSI:
                unknown[f"CSI {csi}{final}"] += 1
        else:
            unknown[f"ESC {token['esc'][1:]!r}"] += 1
    while lines and not lines[-1]:
        lines.pop()
    rows = [_line_pixels(chunks, others) for chunks in lines]
    width = max((rgb.shape[1] for rgb, _ in rows), default=0)
    rgb = np.zeros((2 * len(rows), width, 3))
    rgb[:] = DEFAULT_BACKGROUND
    painted = np.zeros((2 * len(rows), width), bool)
    for y, (line_rgb, line_painted) in enumerate(rows):
        rgb[2 * y : 2 * y + 2, : line_rgb.shape[1]] = line_rgb
        painted[2 * y : 2 * y + 2, : line_rgb.shape[1]] = line_painted
    ragged = any(line_rgb.shape[1] != width for line_rgb, _ in rows)
    return Grid(np.rint(rgb).astype(np.uint8), painted, others, unknown, ragged)
