"""Kitty's graphics protocol: the picture's RGB or RGBA bytes, compressed
with zlib's fastest level where that pays (see worth_compressing), in base64 chunks of at most 4096 bytes, every
reply suppressed, placed over whole cells with the cursor left where it was.
An image id and a placement id are given. An animation's frames take two
image ids in turn: kitty takes an image off the screen as soon as another
with its id starts to arrive, so a frame sent with the id of the one shown
would leave the place blank until its last chunk; the new one is placed
over the old, then the old deleted."""

from __future__ import annotations

import base64
import itertools
import os
import zlib
from collections.abc import Callable

from PIL import Image

from ..terminal.sequences import ESC, ST
from ..terminal.tmux import unwrapped

#: The most base64 bytes in one command.
CHUNK = 4096
#: zlib's fastest level.
ZLIB_LEVEL = 1
#: Where compressing a picture pays: slices of it this long, spread over it,
#: must shrink to this fraction. A photo's noisy frame shrinks by a twelfth
#: for ~27 ms at 800x480, ten times what sending it plain costs.
SAMPLE_SLICES, SAMPLE_BYTES, WORTH = 4, 16384, 0.75
PLACEMENT = 1
# Image ids of this process: from its pid, so that two programs drawing in
# one kitty rarely pick the same ones; below 2**24 for terminals that keep
# ids in 24 bits, never 0.
_ids = itertools.count((os.getpid() * 4099) % (1 << 23) + 1)


def new_image_id() -> int:
    return next(_ids) % (1 << 24) or next(_ids)


def kitty_image(picture: Image.Image, columns: int, lines: int, image_id: int,
                wrap: Callable[[bytes], bytes] = unwrapped) -> bytes:  # fmt: skip
    """The commands that show `picture` (RGB or RGBA, the size of its cells)
    over `columns` x `lines` cells from the cursor, which stays where it is."""
    rgba = picture.mode == "RGBA"
    data = picture.tobytes() if picture.mode in ("RGB", "RGBA") else picture.convert("RGB").tobytes()
    compressed = worth_compressing(data)
    payload = base64.standard_b64encode(zlib.compress(data, ZLIB_LEVEL) if compressed else data)
    keys = (
        f"a=T,i={image_id},q=2,f={32 if rgba else 24},{'o=z,' if compressed else ''}"
        f"s={picture.width},v={picture.height},"
        f"c={columns},r={lines},C=1,p={PLACEMENT}"
    ).encode()
    commands = []
    for start in range(0, max(1, len(payload)), CHUNK):
        more = b"1" if start + CHUNK < len(payload) else b"0"
        head = keys + b",m=" + more if start == 0 else b"q=2,m=" + more
        commands.append(wrap(ESC + b"_G" + head + b";" + payload[start : start + CHUNK] + ST))
    return b"".join(commands)


def worth_compressing(data: bytes) -> bool:
    """Whether zlib shrinks `data` enough to pay for its time, judged on a
    few slices of it: cheap next to compressing the whole."""
    step = max(SAMPLE_BYTES, len(data) // SAMPLE_SLICES)
    sample = b"".join(data[start : start + SAMPLE_BYTES] for start in range(0, len(data), step))
    return len(zlib.compress(sample, ZLIB_LEVEL)) <= WORTH * len(sample)


def with_image_id(commands: bytes, image_id: int) -> bytes:
    """The commands of kitty_image() with `image_id` in place of the id they
    were made with: a frame kept encoded is drawn again under either id."""
    start = commands.index(b"a=T,i=") + len(b"a=T,i=")
    return commands[:start] + b"%d" % image_id + commands[commands.index(b",", start) :]


def kitty_delete(image_id: int, wrap: Callable[[bytes], bytes] = unwrapped) -> bytes:
    """The command that takes the image off the screen and frees its pixels."""
    return wrap(ESC + b"_Ga=d,d=I,q=2,i=%d" % image_id + ST)
