"""The plainest truecolor half-block bytes, made as fast as NumPy alone can:
per cell one SGR with the lower pixel as foreground and the upper as
background, then "▄" and "ESC[0m", as Rich writes a styled cell; a newline
ends each line. These are the bytes zorvane_picture writes for a photo,
where neighbouring cells almost never share both colours (it writes one
opening and reset per run of equal cells).

Every cell is laid out as twelve 32-bit words, each number in one word
(its digits and separator, looked up per channel value, zero-padded); no
byte of the output is zero, so the bytes that are not zero are the output,
gathered in one pass. The constant words are written once per shape of a
chunk of lines, and chunks are small enough that the words stay in the
processor's cache. (The kept buffers make encode() unsafe to call from two
threads at once.)
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt
from PIL import Image

from zorvane_picture.pipeline.resample import REDUCING_GAP

_WORDS = 12  # per cell: see the layout below
_CHUNK_CELLS = 4096


def _word(text: bytes) -> int:
    """Up to four bytes as one word, in memory order, zero-padded."""
    return int.from_bytes(text.ljust(4, b"\0"), "little")


def _number_table(after: bytes) -> npt.NDArray[np.uint32]:
    return np.array([_word(str(value).encode() + after) for value in range(256)], np.uint32)


_SEP = _number_table(b";")
_LAST = _number_table(b"m")


def _constant(text: bytes, words: int) -> npt.NDArray[np.uint32]:
    found = [_word(text[i : i + 4]) for i in range(0, len(text), 4)]
    return np.array(found + [0] * (words - len(found)), np.uint32)


# Words 0-1 "ESC[38;2;", 2-4 lower r;g;b;, 5-6 "48;2;", 7-8 upper r;g;, 9 upper
# b and "m", 10 the block, 11 the reset.
_OPEN = _constant(b"\x1b[38;2;", 2)
_BACK = _constant(b"48;2;", 2)
_BLOCK = _constant("\u2584".encode(), 1)
_RESET = _constant(b"\x1b[0m", 1)
_LINE_END = _constant(b"\n", _WORDS)
_SLOTS = ((0, 2), (1, 3), (2, 4))  # (channel, word) for both pixels; upper blue apart

_templates: dict[tuple[int, int], npt.NDArray[np.uint32]] = {}


def _template(lines: int, width: int) -> npt.NDArray[np.uint32]:
    words = _templates.get((lines, width))
    if words is None:
        words = np.zeros((lines, width + 1, _WORDS), np.uint32)
        words[:, :width, 0:2] = _OPEN
        words[:, :width, 5:7] = _BACK
        words[:, :width, 10] = _BLOCK[0]
        words[:, :width, 11] = _RESET[0]
        words[:, width] = _LINE_END
        _templates[lines, width] = words
    return words


def _encode_lines(upper: npt.NDArray[np.uint8], lower: npt.NDArray[np.uint8]) -> bytes:
    lines, width, _ = upper.shape
    words = _template(lines, width)
    cells = words[:, :width]
    for channel, slot in _SLOTS:
        np.take(_SEP, lower[..., channel], out=cells[..., slot])
    for channel, slot in _SLOTS[:2]:
        np.take(_SEP, upper[..., channel], out=cells[..., slot + 5])
    np.take(_LAST, upper[..., 2], out=cells[..., 9])
    flat = words.view(np.uint8).reshape(-1)
    return flat[flat != 0].tobytes()


def encode(rgb: npt.NDArray[np.uint8]) -> bytes:
    """Half-block bytes of an (even height, width, 3) uint8 picture."""
    upper, lower = rgb[0::2], rgb[1::2]
    lines, width = upper.shape[:2]
    step = max(1, _CHUNK_CELLS // max(1, width))
    return b"".join(_encode_lines(upper[i : i + step], lower[i : i + step]) for i in range(0, lines, step))


def picture_bytes(picture: Image.Image, columns: int, lines: int) -> bytes:
    """`picture` resized to columns × 2·lines pixels (as zorvane_picture
    resizes: LANCZOS, whole factors first) and encoded."""
    resized = picture.convert("RGB").resize((columns, 2 * lines), Image.Resampling.LANCZOS, reducing_gap=REDUCING_GAP)
    return encode(np.asarray(resized))
