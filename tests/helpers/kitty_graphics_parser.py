"""Run by kitty's own interpreter (`kitty +launch kitty_graphics_parser.py
STREAM ID...`): kitty's terminal parser reads a byte stream into a screen
with no window, and what its graphics manager then holds for each image id,
with what kitty answered, is printed as JSON. Only kitty's modules and the
standard library are at hand here."""

from __future__ import annotations

import base64
import json
import sys
from typing import Any

from kitty.fast_data_types import (  # type: ignore[import-not-found]
    Screen,
    parse_bytes,
    set_options,
    set_send_sprite_to_gpu,
)
from kitty.options.types import defaults  # type: ignore[import-not-found]

LINES, COLUMNS, CELL_WIDTH, CELL_HEIGHT = 24, 80, 8, 17


class Callbacks:
    """What the screen calls back; only what it writes to the program matters."""

    def __init__(self) -> None:
        self.written = b""

    def write(self, data: bytes) -> None:
        self.written += bytes(data)

    def __getattr__(self, name: str) -> Any:
        return lambda *arguments, **keywords: None


def main() -> None:
    stream = open(sys.argv[1], "rb").read()
    set_options(defaults)
    # No window, so no GPU: sprites go nowhere.
    set_send_sprite_to_gpu(lambda *arguments: None)
    callbacks = Callbacks()
    screen = Screen(callbacks, LINES, COLUMNS, 0, CELL_WIDTH, CELL_HEIGHT, 0, callbacks)
    parse_bytes(screen, stream)
    images = {}
    for client_id in map(int, sys.argv[2:]):
        image = screen.grman.image_for_client_id(client_id)
        if image:
            data = bytes(image["data"])
            # kitty keeps what came as RGB as RGB, and the rest (PNG, RGBA) as RGBA.
            four = len(data) == image["width"] * image["height"] * 4
            images[client_id] = {
                "width": image["width"],
                "height": image["height"],
                "mode": "RGBA" if four else "RGB",
                "data": base64.b64encode(data).decode(),
            }
    json.dump({"written": callbacks.written.decode("latin-1"), "images": images}, sys.stdout)


main()
