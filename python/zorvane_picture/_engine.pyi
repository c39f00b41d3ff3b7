# The picture engine, built from src/engine/ (C++). Keys are native int32,
# row after row, an even number of rows; buffers are C-contiguous.
from typing_extensions import Buffer

# The key of a pixel that shows the terminal's background (above every 0xRRGGBB).
TRANSPARENT_KEY: int
# Keys of every colour system fit in this many bits; runs() pairs a cell's
# lower key above its upper key by it.
KEY_BITS: int
# In runs()'s pairs, where a text line ends.
LINE_END: int
# The characters of a cell: lower half block, upper half block, space.
BLOCKS: tuple[str, str, str]
# xterm's 256 colours, three bytes (red, green, blue) each.
XTERM_COLOURS: bytes
# The nearest colour number (by CIEDE2000) to the middle of each 64x64x64
# cell of colours (each channel's top six bits, red slowest): the 256-colour
# table, then the 16-colour one; read only.
NEAREST_COLOURS: memoryview

def keys(
    pixels: Buffer,
    width: int,
    height: int,
    channels: int,
    system: str,
    dither: str,
    background: tuple[int, int, int] | None,
    /,
) -> bytes: ...
def keys_within(
    pixels: Buffer,
    width: int,
    height: int,
    channels: int,
    system: str,
    dither: str,
    background: tuple[int, int, int] | None,
    colours: Buffer,
    /,
) -> bytes: ...
def convert(keys: Buffer, width: int, rows: int, from_system: str, to_system: str, /) -> bytes: ...
def encode(keys: Buffer, width: int, rows: int, system: str | None, /) -> bytes: ...
def changed_runs(before: Buffer, after: Buffer, width: int, rows: int, system: str, left: int, /) -> bytes: ...
def runs(keys: Buffer, width: int, rows: int, /) -> tuple[list[int], list[int]]: ...
def sixel(
    pixels: Buffer, width: int, height: int, channels: int, colours: int, background: tuple[int, int, int] | None, /
) -> bytes: ...
