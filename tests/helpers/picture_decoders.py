"""Decoders of terminal picture streams that nobody here wrote, for checking
a stream's bytes without a screen: libsixel's sixel2png for sixel, and
kitty's own parser (kitty_graphics_parser.py, run by kitty) for kitty's
graphics protocol. A missing tool raises Unavailable, a skip in a test."""

from __future__ import annotations

import base64
import io
import json
import re
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

from PIL import Image

from real_terminals import Unavailable, packages_missing, without_sanitizers

KITTY_GRAPHICS_PARSER = Path(__file__).resolve().parent / "kitty_graphics_parser.py"
# The image ids of a stream's graphics commands: the key i among the keys
# before the payload.
_IMAGE_ID = re.compile(rb"\x1b_G(?:[^;\x1b]*,)?i=(\d+)")


def _tool(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        raise packages_missing()
    return path


def decode_sixel(stream: bytes) -> Image.Image:
    """The picture a sixel stream (DCS ... q ... ST) draws, by libsixel."""
    result = subprocess.run(
        [_tool("sixel2png")], input=stream, capture_output=True, timeout=60, env=without_sanitizers()
    )
    assert result.returncode == 0, f"sixel2png failed: {result.stderr.decode(errors='replace')}"
    return Image.open(io.BytesIO(result.stdout)).convert("RGB")


@dataclass(frozen=True)
class KittyParse:
    images: dict[int, Image.Image]
    # What kitty wrote back to the program (its OK and error replies).
    written: bytes


def parse_kitty_graphics(stream: bytes) -> KittyParse:
    """What kitty's parser makes of a stream: every image it stores that the
    stream gave an id (i=), as kitty holds its pixels."""
    kitty = _tool("kitty")
    ids = sorted({int(found) for found in _IMAGE_ID.findall(stream)})
    with tempfile.NamedTemporaryFile(suffix=".kitty") as file:
        file.write(stream)
        file.flush()
        result = subprocess.run(
            [kitty, "+launch", str(KITTY_GRAPHICS_PARSER), file.name, *map(str, ids)],
            capture_output=True, text=True, timeout=60, env=without_sanitizers(),
        )  # fmt: skip
    if result.returncode != 0:
        # A malformed stream makes kitty answer with an error, not fail: this
        # is a kitty whose inner modules differ from the ones used here.
        raise Unavailable(f"kitty's parser could not be run: {result.stderr.strip()[-400:]}")
    parsed = json.loads(result.stdout)
    images = {
        int(key): Image.frombytes(image["mode"], (image["width"], image["height"]), base64.b64decode(image["data"]))
        for key, image in parsed["images"].items()
    }
    return KittyParse(images, parsed["written"].encode("latin-1"))
