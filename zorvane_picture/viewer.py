"""zorvane-show: draws pictures in the terminal and plays animated ones.

    zorvane-show [options] PATH...
    python -m zorvane_picture [options] PATH...
"""

from __future__ import annotations

import argparse
import os
import signal
import sys
import time
from collections.abc import Callable, Iterable, Sequence
from typing import IO, NoReturn



from PIL import Image

from . import __version__
from .animation import Frame, frames
from .direct import RESET, ansi_bytes
from .fit import MAX_CELLS
from .options import COLOUR_SYSTEM_NAMES, DITHERS, QUANTIZERS, RESAMPLES, ColourSystem, Options, parse_colour
from .pipeline import fit
from .source import PictureError, is_animation, open_picture, read_stream

PROG = "zorvane-show"
HIDE_CURSOR = b"\x1b[?25l"
SHOW_CURSOR = b"\x1b[?25h"
# Exit statuses: a picture that could not be shown, a bad command line, and
# Ctrl-C (128 + SIGINT) as shells report it.
EXIT_BAD_FILE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        # One line, like the other errors; the usage is one --help away.
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see --help)\n")


def _bounded_int(low: int, high: int) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"must be between {low} and {high}, not {value}")
        return value

    return parse


def _colour(text: str) -> tuple[int, int, int]:
    try:
        return parse_colour(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def parser() -> argparse.ArgumentParser:
    """The command line of zorvane-show."""
    result = _Parser(
        prog=PROG,
        description="Draw pictures in the terminal with half blocks, two pixel rows per line; "
        "animated GIF, PNG and WebP pictures play in place.",
        epilog="Exit status: 0 when every picture was shown, 1 when one could not be read, "
        "2 for a bad command line, 130 after Ctrl-C.",
    )
    result.add_argument("paths", nargs="+", metavar="PATH", help="a picture file, or - to read one from stdin")
    size = _bounded_int(1, MAX_CELLS)
    result.add_argument("--width", type=size, metavar="N", help="cells across (default: fit the terminal)")
    result.add_argument("--height", type=size, metavar="N", help="lines down (default: fit the terminal)")
    result.add_argument(
        "--colors", type=_bounded_int(1, 256), metavar="N",
        help="reduce each picture to at most N colours (default: every colour the terminal shows)",
    )
    result.add_argument(
        "--quantizer", choices=QUANTIZERS, default="fastoctree",
        help="how --colors reduces a picture (default: fastoctree)",
    )
    result.add_argument(
        "--dither", default="none", choices=DITHERS, metavar="MODE",
        help="spread colour errors where a palette is used: none (the default), ordered, diffusion "
        "(Floyd-Steinberg), or auto (diffusion for stills, ordered for animations)",
    )
    result.add_argument(
        "--resample", choices=RESAMPLES, default="auto",
        help="resizing filter (default: auto: Lanczos, nearest neighbour to enlarge pixel art)",
    )
    result.add_argument(
        "--background", type=_colour, metavar="COLOUR",
        help='blend transparent pixels over this colour ("#203040", "navy"); by default they show the terminal',
    )
    result.add_argument(
        "--color-system", choices=("auto", *COLOUR_SYSTEM_NAMES), default="auto",
        help="colours to draw with (default: auto, from COLORTERM and TERM)",
    )
    result.add_argument("--loop", action="store_true", help="play animations until Ctrl-C instead of once")
    result.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    return result


def detect_colour_system() -> ColourSystem:
    """The colour system this terminal shows, read from COLORTERM and TERM as
    Rich reads them, even when the output is redirected: the picture was
    asked for."""
    if os.environ.get("COLORTERM", "").strip().lower() in ("truecolor", "24bit"):
        return "truecolor"
    term = os.environ.get("TERM", "").strip().lower()
    return "256" if term.rpartition("-")[2] in ("256color", "kitty") else "16"


def _open(path: str) -> Image.Image:
    return read_stream(sys.stdin.buffer) if path == "-" else open_picture(path)


def write_all(out: IO[bytes], data: bytes) -> None:
    """Writes all of `data` and flushes. A buffered write that the reader
    cuts short can return a short count instead of raising; the next one
    raises BrokenPipeError."""
    view = memoryview(data)
    while view:
        view = view[out.write(view) :]
    out.flush()


def play(animation: Callable[[], Iterable[Frame]], out: IO[bytes], color_system: str, loop: bool) -> None:
    """Draws the frames in place, each for its duration, with the cursor hidden."""
    back_to_top = b""
    previous_sigterm = signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    out.write(HIDE_CURSOR)
    try:
        deadline = time.monotonic()
        while True:
            for frame in animation():
                data = ansi_bytes(frame.prepared, color_system)
                write_all(out, back_to_top + data)
                back_to_top = f"\x1b[{frame.prepared.lines}A".encode()
                deadline += frame.seconds
                delay = deadline - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                else:
                    deadline = time.monotonic()  # late: carry on, do not rush to catch up
            if not loop:
                break
    finally:
        signal.signal(signal.SIGTERM, previous_sigterm)
        try:
            out.write(RESET.encode() + SHOW_CURSOR)
            out.flush()
        except OSError:
            pass


def show(path: str, arguments: argparse.Namespace, color_system: ColourSystem, out: IO[bytes]) -> None:
    """Draws one picture, or plays it when it is animated."""
    picture = _open(path)
    options = Options(arguments.colors, arguments.quantizer, arguments.dither, arguments.resample, arguments.background)
    animated = is_animation(picture)
    fitting = fit(picture, arguments.width, arguments.height, options, color_system, animated=animated)
    if animated:
        play(lambda: frames(picture, fitting), out, color_system, arguments.loop)
    else:
        write_all(out, ansi_bytes(fitting.prepared(picture), color_system))


def main(argv: Sequence[str] | None = None) -> int:
    """Runs zorvane-show; returns its exit status."""
    arguments = parser().parse_args(argv)
    color_system = (
        detect_colour_system() if arguments.color_system == "auto" else COLOUR_SYSTEM_NAMES[arguments.color_system]
    )
    out = sys.stdout.buffer
    status = 0
    try:
        for path in arguments.paths:
            try:
                show(path, arguments, color_system, out)
            except PictureError as error:
                out.flush()
                print(f"{PROG}: {error}", file=sys.stderr)
                status = EXIT_BAD_FILE
            except ValueError as error:
                # A size that this picture's shape makes absurd.
                out.flush()
                print(f"{PROG}: {path}: {error}", file=sys.stderr)
                status = EXIT_BAD_FILE
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader went away; keep the interpreter's final flush quiet.
        sys.stdout = None
        return EXIT_BAD_FILE
    return status


def run() -> NoReturn:
    """The console script's entry."""
    sys.exit(main())
