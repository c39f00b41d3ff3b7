"""The tools whose half-block output fidelity.py measures, and how each is
asked for a picture at a given size in cells, with its colour mode forced.

Command-line tools run with stdout to a pipe; the Python peers run in
process. zorvane's invocation is the first table: its command line is being
reworked, and this is the one place to adapt.
"""

from __future__ import annotations

import io
import os
import subprocess
import sys
import warnings
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path
from typing import Literal

import numpy as np
from PIL import Image

import numpy_halfblocks
import rich_caches
import xterm256

ZORVANE_SHOW = str(Path(sys.executable).with_name("zorvane-show"))
_ZORVANE = [ZORVANE_SHOW, "--width", "{cols}", "--height", "{lines}"]
# Each palette by default, then with each dither named.
ZORVANE_MODES: dict[str, list[str]] = {
    "truecolor": [*_ZORVANE, "--color-system", "truecolor", "{file}"],
    **{
        f"{system}{'' if dither is None else ' ' + dither}": [
            *_ZORVANE, "--color-system", system, *(() if dither is None else ("--dither", dither)), "{file}"
        ]
        for system in ("256", "16")
        for dither in (None, "none", "ordered", "diffusion")
    },
}

# chafa's "vhalf" class is the upper and lower half blocks (its "hhalf" is
# the left and right ones); "240" leaves out the 16 system colours, whose
# RGB each terminal chooses.
_CHAFA = ["chafa", "--format", "symbols", "--symbols", "vhalf", "--size", "{cols}x{lines}"]
PEER_COMMANDS: dict[tuple[str, str], list[str]] = {
    ("chafa", "truecolor"): [*_CHAFA, "--colors", "full", "{file}"],
    ("chafa", "240"): [*_CHAFA, "--colors", "240", "{file}"],
    ("chafa", "16"): [*_CHAFA, "--colors", "16", "{file}"],
    ("timg", "truecolor"): ["timg", "-ph", "-g{cols}x{lines}", "{file}"],
    ("timg", "256"): ["timg", "-ph", "--color8", "-g{cols}x{lines}", "{file}"],
}

# Tools that look at the terminal see a capable one, whatever the flags say.
CHILD_ENV = {**os.environ, "TERM": "xterm-256color", "COLORTERM": "truecolor"}

Draw = Callable[[Path, Image.Image, int, int], str]


@dataclass(frozen=True)
class Contender:
    tool: str
    mode: str
    how: str  # how the output was had, for the table's notes
    draw: Draw  # (file, decoded picture, columns, lines) -> the text written


def command_line(template: list[str], file: Path, cols: int, lines: int) -> list[str]:
    return [part.format(cols=cols, lines=lines, file=file) for part in template]


def _cli(template: list[str]) -> Draw:
    def draw(file: Path, _: Image.Image, cols: int, lines: int) -> str:
        done = subprocess.run(
            command_line(template, file, cols, lines),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=CHILD_ENV, timeout=120,
        )  # fmt: skip
        if done.returncode != 0:
            raise RuntimeError(f"{template[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')[:300]}")
        return done.stdout.decode("utf-8", errors="replace")

    return draw


def _climage(truecolor: bool) -> Draw:
    import climage

    def draw(_: Path, picture: Image.Image, cols: int, lines: int) -> str:
        # climage reads three channels a pixel; transparency it ignores.
        text: str = climage.convert_pil(
            picture.convert("RGB"), is_unicode=True, is_truecolor=truecolor, is_256color=not truecolor,
            width=cols, palette="xterm",
        )  # fmt: skip
        return text

    return draw


def _rich_pixels(color_system: Literal["truecolor", "256"]) -> Draw:
    from rich.console import Console
    from rich_pixels import Pixels

    def draw(_: Path, picture: Image.Image, cols: int, lines: int) -> str:
        # A style keeps the codes of the colour system it was first drawn in,
        # and Rich's caches hand the same style out again: the other mode's
        # drawing of the same picture would set this one's colours.
        rich_caches.clear()
        out = io.StringIO()
        console = Console(file=out, force_terminal=True, color_system=color_system, width=cols, height=10_000)
        console.print(Pixels.from_image(picture, resize=(cols, 2 * lines)))
        return out.getvalue()

    return draw


def _term_image(method: str) -> Draw:
    # term-image warns once that it is not in a terminal; it is not meant to be.
    warnings.filterwarnings("ignore", message=".*not running within a terminal")
    import term_image
    from term_image.image import BlockImage

    term_image.disable_queries()

    def draw(_: Path, picture: Image.Image, cols: int, lines: int) -> str:
        image = BlockImage(picture)
        image.set_size(width=cols)
        if image.size != (cols, lines):
            raise RuntimeError(f"term-image sized the picture {image.size}, not {(cols, lines)}")
        return format(image, "1.1" + method)

    return draw


def _plain_loop_256(_: Path, picture: Image.Image, cols: int, lines: int) -> str:
    """The baseline a user writes in an afternoon: resize, nearest xterm
    colour by RGB distance, a loop writing one cell at a time."""
    rgba = np.asarray(picture.convert("RGBA").resize((cols, 2 * lines), Image.Resampling.LANCZOS))
    index = xterm256.nearest(rgba[..., :3]).tolist()
    opaque = (rgba[..., 3] >= 128).tolist()
    out = []
    for y in range(0, 2 * lines, 2):
        for x in range(cols):
            upper, lower = index[y][x], index[y + 1][x]
            if opaque[y][x] and opaque[y + 1][x]:
                out.append(f"\x1b[38;5;{lower};48;5;{upper}m\u2584")
            elif opaque[y][x]:
                out.append(f"\x1b[0;38;5;{upper}m\u2580")
            elif opaque[y + 1][x]:
                out.append(f"\x1b[0;38;5;{lower}m\u2584")
            else:
                out.append("\x1b[0m ")
        out.append("\x1b[0m\n")
    return "".join(out)


def _numpy_exact(_: Path, picture: Image.Image, cols: int, lines: int) -> str:
    # The reference's own pixels, encoded: reads back with ΔE 0 unless the
    # reading is wrong.
    resized = picture.convert("RGBA").resize((cols, 2 * lines), Image.Resampling.LANCZOS)
    return numpy_halfblocks.encode(np.asarray(resized)[..., :3].copy()).decode()


def contenders() -> list[Contender]:
    """Every tool and mode; a peer that is not installed is an error:
    benchmarks/setup-peers installs them all."""
    found = [Contender("zorvane", mode, "zorvane-show, pipe", _cli(argv)) for mode, argv in ZORVANE_MODES.items()]
    found += [Contender(tool, mode, f"{tool} CLI, pipe", _cli(argv)) for (tool, mode), argv in PEER_COMMANDS.items()]
    found += [
        Contender("climage", "truecolor", "in process", _climage(True)),
        Contender("climage", "256", "in process, xterm system colours", _climage(False)),
        Contender("rich-pixels", "truecolor", "in process, Rich console", _rich_pixels("truecolor")),
        Contender("rich-pixels", "256", "in process, Rich's 256 downgrade", _rich_pixels("256")),
        Contender("term-image", "truecolor", "in process, BlockImage", _term_image("")),
        Contender("term-image", "240", "in process, BlockImage indexed", _term_image("+I")),
        Contender("plain loop", "256", "baseline: nearest xterm colour by RGB", _plain_loop_256),
        Contender("numpy exact", "truecolor", "check: the reference itself", _numpy_exact),
    ]
    return found
