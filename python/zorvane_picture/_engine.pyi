# The picture engine, built from src/engine/ (C++). Keys are native int32,
# row after row, an even number of rows; buffers are C-contiguous.
from typing_extensions import Buffer

def keys(
    pixels: Buffer,
    width: int,
    height: int,
    channels: int,
    system: str,
    dither: str,
    background: tuple[int, int, int] | None,
    table: Buffer | None,
    /,
) -> bytes: ...
def convert(keys: Buffer, width: int, rows: int, from_system: str, to_system: str, table: Buffer, /) -> bytes: ...
def encode(keys: Buffer, width: int, rows: int, system: str | None, /) -> bytes: ...
def changed_runs(before: Buffer, after: Buffer, width: int, rows: int, system: str, left: int, /) -> bytes: ...
def runs(keys: Buffer, width: int, rows: int, /) -> tuple[list[int], list[int]]: ...
def sixel(
    pixels: Buffer, width: int, height: int, channels: int, colours: int, background: tuple[int, int, int] | None, /
) -> bytes: ...
