"""zorvane-show: draws pictures in the terminal and plays animated ones.

    zorvane-show [options] PATH...
    python -m zorvane_picture [options] PATH...

Only the command line is read here; what draws (Pillow, the engine) is loaded
once the arguments are known, so that --help, --version and usage errors
answer at once.
"""

from __future__ import annotations

import argparse
import os
import re
import sys
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, NoReturn, TypeVar

from .. import __version__
from ..options import (
    COLOR_SYSTEM_NAMES,
    MAX_AREA,
    MAX_CELLS,
    MAX_COLORS,
    PICTURE_OPTIONS,
    PROTOCOL_VARIABLE,
    STREAM_LIMIT,
    ColorSystem,
    protocol_of,
)

if TYPE_CHECKING:
    from ..motion.pace import Speed

PROG = "zorvane-show"
# Exit statuses: a picture that could not be shown, a bad command line, and
# Ctrl-C (128 + SIGINT) as shells report it.
EXIT_BAD_FILE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130
#: Linear algebra libraries' thread counts, held to one: the viewer does no
#: linear algebra, and their idle threads would spin on every processor.
BLAS_THREADS = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")

#: The longest a terminal that never answers keeps the viewer waiting, once
#: (terminal/detect.py's wait, with the writing and the reading around it);
#: written here so that --help loads nothing to say it.
QUERY_MS = 100
EPILOG = f"""\
Without a size, a picture fits the terminal less a line (COLUMNS and LINES,
where set, say how large it is; without a terminal, 80x24) and is never
enlarged beyond its own size unless --upscale is given. Sizes are at most
{MAX_CELLS} cells either way and {MAX_AREA} cells in all. Animations and
videos play in place, never taller than the terminal, each frame at its time
(one that comes too late is skipped) and only what changed redrawn; with the
output not a terminal, only their first frame is written unless --loop or
--frames ask for more. Videos play without sound.
Standard input ("-") is read up to {STREAM_LIMIT // (1024 * 1024)} MiB.

Pictures are drawn with their own pixels where the terminal can show them
(--protocol auto, the default, or what {PROTOCOL_VARIABLE} names): kitty's
graphics in kitty and Ghostty, iTerm2's inline images in iTerm2 and
WezTerm, sixel in foot, mlterm, Konsole, xterm -ti vt340, Windows Terminal
and VS Code; elsewhere, and into a file or a pipe, in half blocks. The
terminal is asked once (at most {QUERY_MS} ms) when stdin is the terminal
too. Inside tmux pictures pass to the terminal outside only with
`set -g allow-passthrough on` in ~/.tmux.conf (tmux 3.3 or later); without
it they are drawn in half blocks.

Exit status: 0 when every picture was shown, 1 when one could not be,
2 for a bad command line, 130 after Ctrl-C, 128 + the signal after SIGTERM,
SIGHUP or SIGQUIT."""


#: Colour modes, chafa's and our own, that --colors (a number here) is
#: given by habit; each is a --color-system.
COLOUR_MODES = {"full": "truecolor", "16/8": "16", **{name: name for name in COLOR_SYSTEM_NAMES if not name.isdigit()}}
#: Other viewers' options for what is asked here under another name, with
#: their values' names where ours differ: chafa's colour mode and format,
#: timg's geometry.
FOREIGN_OPTIONS = {
    "-c": ("--color-system", COLOUR_MODES),
    "-f": ("--protocol", {"symbols": "half", "sixels": "sixel", "iterm": "iterm2"}),
    "-g": ("--size", {}),
}


class _Parser(argparse.ArgumentParser):
    _tokens: list[str] = []

    def parse_known_args(self, args: Sequence[str] | None = None,  # type: ignore[override]
                         namespace: argparse.Namespace | None = None) -> tuple[argparse.Namespace, list[str]]:  # fmt: skip
        # Kept for an unknown option's suggestion, which names its value.
        self._tokens = list(sys.argv[1:] if args is None else args)
        return super().parse_known_args(args, namespace)

    def error(self, message: str) -> NoReturn:
        # One line, like the other errors; the usage is one --help away.
        unknown = re.match(r"unrecognized arguments: (-\S+)", message)
        if unknown:
            message += self._suggestion(unknown.group(1))
        from ..errors import shown_name

        # What was typed comes back in the message: a file's name may hold escape sequences.
        self.exit(EXIT_USAGE, f"{self.prog}: error: {shown_name(message)} (see --help)\n")

    def _suggestion(self, token: str) -> str:
        option, equals, value = token.partition("=")
        if option in FOREIGN_OPTIONS:
            ours, values = FOREIGN_OPTIONS[option]
            if not equals and token in self._tokens[:-1]:
                value = self._tokens[self._tokens.index(token) + 1]
            return f" (did you mean {ours} {values.get(value.lower(), value)}?)" if value else f" (did you mean {ours}?)"
        options = [o for action in self._actions for o in action.option_strings if o.startswith("--")]
        import difflib

        close = difflib.get_close_matches(option, options, n=1)
        return f" (did you mean {close[0]}?)" if close else ""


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


_cells = _bounded_int(1, MAX_CELLS)


def _split_at_x(text: str) -> tuple[str, str, str]:
    # "x" or "X", with what was typed kept as typed for the messages.
    at = text.lower().find("x")
    return (text, "", "") if at < 0 else (text[:at], text[at], text[at + 1 :])


def _size(text: str) -> tuple[int | None, int | None]:
    """"WxH", "Wx" or "xH" (cells, lines)."""
    width, separator, height = _split_at_x(text)
    if not separator or not (width or height):
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (WxH, Wx or xH)")
    return (_cells(width) if width else None), (_cells(height) if height else None)


def _grid(text: str) -> tuple[int, int | None]:
    """"COLS" or "COLSxROWS"."""
    columns, _, rows = _split_at_x(text)
    grid_side = _bounded_int(1, 100)
    return grid_side(columns), (grid_side(rows) if rows else None)


def _colour_count(text: str) -> int:
    """A number of colours; a colour mode given by habit (chafa's --colors
    full) is pointed to --color-system."""
    try:
        return _bounded_int(1, MAX_COLORS)(text)
    except argparse.ArgumentTypeError:
        mode = COLOUR_MODES.get(text.lower())
        if mode is None:
            raise
        raise argparse.ArgumentTypeError(f"not a number of colours: {text!r} (did you mean --color-system {mode}?)")


def _loop_count(text: str) -> int:
    """N rounds, or 0 for until Ctrl-C; -1 says that too, as timg's --loops does."""
    return max(0, _bounded_int(-1, 1_000_000)(text))


_Parsed = TypeVar("_Parsed")


def _argument(parse: Callable[[str], _Parsed]) -> Callable[[str], _Parsed]:
    """`parse` as an argument's type: the ValueError it raises becomes
    argparse's usage error, with its message."""

    def convert(text: str) -> _Parsed:
        try:
            return parse(text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None

    return convert


_protocol = _argument(protocol_of)
#: The command line's own reading of a picture option's text, where it says more than the option's parse.
_OWN_PARSES: dict[str, Callable[[str], object]] = {"colors": _colour_count}


def _add_picture_options(group: argparse._ArgumentGroup) -> None:
    # The group's picture options, in the table's order, where it is called among the group's own.
    for option in PICTURE_OPTIONS:
        if option.group != group.title:
            continue
        flag = "--" + option.name.replace("_", "-")
        if option.default is False:
            group.add_argument(flag, action="store_true", help=option.help)
            continue
        parse = _OWN_PARSES.get(option.name) or (_argument(option.parse) if option.parse else str)
        group.add_argument(flag, type=parse, default=option.default, choices=option.choices, metavar=option.metavar,
                           help=option.help)  # fmt: skip


def _start_time(text: str) -> float:
    from ..motion.pace import parse_clock_time

    return _argument(parse_clock_time)(text)


def _speed(text: str) -> Speed:
    from ..motion.pace import Speed

    return _argument(Speed.parse)(text)


class _Formatter(argparse.RawDescriptionHelpFormatter):
    """argparse's help layout, given the terminal's width as shutil finds
    it: left to itself, argparse imports shutil (and with it zlib, bz2 and
    lzma) at the first add_argument only to ask, a few milliseconds of every
    start."""

    def __init__(self, prog: str, indent_increment: int = 2, max_help_position: int = 24,
                 width: int | None = None) -> None:  # fmt: skip
        super().__init__(prog, indent_increment, max_help_position, _help_width() if width is None else width)


def _help_width() -> int:
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    stdout = sys.__stdout__
    if columns <= 0 and stdout is not None:
        try:
            columns = os.get_terminal_size(stdout.fileno()).columns
        except (AttributeError, ValueError, OSError):
            columns = 0
    return (columns or 80) - 2


def parser() -> argparse.ArgumentParser:
    """The command line of zorvane-show."""
    result = _Parser(
        prog=PROG,
        description="Draw pictures in the terminal, with their own pixels where it shows them\n"
        "(kitty, iTerm2 or sixel graphics), else in half blocks, two pixel rows per line;\n"
        "animated GIF, PNG and WebP pictures play in place, and so do videos (with the\n"
        "video extra: pip install 'zorvane[video]'), without their sound.",
        epilog=EPILOG,
        formatter_class=_Formatter,
    )
    result.add_argument("paths", nargs="+", metavar="PATH", help="a picture file, or - to read one from stdin")
    size = result.add_argument_group("size and place")
    size.add_argument("-s", "--size", type=_size, metavar="WxH", help="cells across and lines down (Wx or xH: one side)")
    size.add_argument("--width", type=_cells, metavar="N", help="cells across (default: fit the terminal)")
    size.add_argument("--height", type=_cells, metavar="N", help="lines down (default: fit the terminal)")
    _add_picture_options(size)
    size.add_argument("-C", "--center", action="store_true", help="centre pictures across the terminal")
    size.add_argument("--grid", type=_grid, metavar="COLS[xROWS]",
                      help="thumbnails side by side, COLS to a row (no more than fit the terminal, a cell and a "
                      "column apart each) and ROWS to the screen")  # fmt: skip
    size.add_argument("--title", action="store_true",
                      help="the file's name above each picture, cut to the terminal's width")  # fmt: skip
    drawing = result.add_argument_group("how pictures are drawn")
    drawing.add_argument(
        "-p", "--protocol", type=_protocol, default=None, metavar="NAME",
        help="auto (the terminal's; the default), kitty, iterm2, sixel, or half (half blocks, two pixels a "
        f"cell); k, i, s and h for short; the default can be set in {PROTOCOL_VARIABLE}",
    )  # fmt: skip
    colours = result.add_argument_group("colours")
    colours.add_argument(
        "--color-system", choices=("auto", *COLOR_SYSTEM_NAMES), default="auto", metavar="MODE",
        help="truecolor (every colour), 256 or 16 (the terminal's palette); Rich's names are taken too: 24bit, "
        "and standard or windows for 16; default: auto, from COLORTERM, else the name the terminal answers, else TERM",
    )  # fmt: skip
    _add_picture_options(colours)
    animation = result.add_argument_group("animations and videos (the picture only: no sound)")
    animation.add_argument("--still", action="store_true", help="the first frame only")
    animation.add_argument("--loop", type=_loop_count, nargs="?", const=0, metavar="N",
                           help="play N times; without N (or with 0 or -1), until Ctrl-C (default: once)")  # fmt: skip
    animation.add_argument("--frames", type=_bounded_int(1, 1_000_000), metavar="N", help="play the first N frames")
    animation.add_argument("--start", type=_start_time, default=0.0, metavar="TIME",
                           help="start at this time: seconds, M:SS or H:MM:SS (1:30, 90, 0:04.5)")  # fmt: skip
    animation.add_argument(
        "--speed", type=_speed, default=None, metavar="SPEED",
        help="a factor of the file's pace (2, 0.5), a rate that ignores the file's frame times (24fps), or max: "
        "every frame, each drawn as soon as it is ready, for measuring (default: the file's pace; frames that "
        "come too late are skipped)",
    )  # fmt: skip
    result.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    return result


def _loop_without_count(argv: list[str]) -> list[str]:
    # "--loop" may stand alone before a path: "--loop a.gif" plays a.gif
    # forever, it does not count a.gif times.
    out = []
    for i, token in enumerate(argv):
        following = argv[i + 1] if i + 1 < len(argv) else ""
        if token == "--loop" and not re.fullmatch(r"-?\d+", following):
            token = "--loop=0"
        out.append(token)
    return out


def parse_arguments(argv: Sequence[str] | None = None) -> argparse.Namespace:
    """The command line, read; exits with status 2 and one line when it is wrong."""
    arguments = parser().parse_args(_loop_without_count(list(sys.argv[1:] if argv is None else argv)))
    if arguments.size is not None:
        if arguments.width is not None or arguments.height is not None:
            parser().error("argument -s/--size: not with --width or --height")
        arguments.width, arguments.height = arguments.size
    if arguments.protocol is None:
        try:
            arguments.protocol = protocol_of(os.environ.get(PROTOCOL_VARIABLE) or "auto")
        except ValueError as error:
            parser().error(f"{PROTOCOL_VARIABLE}: {error}")
    return arguments


def _color_system(name: str, fd: int) -> ColorSystem:
    """The colour system named, or for "auto" the one COLORTERM says, else
    the one the terminal on `fd` answered for itself (asked only where it
    may be: see terminal/detect.py), else the one TERM says. Inside tmux the
    terminal outside answers, but tmux draws in its own colours."""
    if name != "auto":
        return COLOR_SYSTEM_NAMES[name]
    from ..terminal import detect_color_system

    found = detect_color_system()
    if found == "truecolor" or not os.isatty(fd):
        return found
    from ..terminal.capabilities import answered_color_system
    from ..terminal.detect import terminal_graphics

    graphics = terminal_graphics(fd)
    return (None if graphics.tmux else answered_color_system(graphics.version)) or found


def _settle_replies() -> None:
    # Only where the terminal was asked has anything been loaded to ask it.
    detect = sys.modules.get(__name__.split(".")[0] + ".terminal.detect")
    if detect is not None:
        detect.settle_replies()


def main(argv: Sequence[str] | None = None) -> int:
    """Runs zorvane-show; returns its exit status."""
    arguments = parse_arguments(argv)
    stderr = sys.stderr
    stdout = sys.stdout
    try:
        if stdout is None:
            raise ValueError
        stdout.flush()
        fd = stdout.fileno()
        os.fstat(fd)
    except (OSError, ValueError, AttributeError):
        if stderr is not None:
            print(f"{PROG}: standard output is closed", file=stderr)
        return EXIT_BAD_FILE

    from ..errors import PictureError
    from ..motion.frames import Rounds
    from ..request import Request
    from ..terminal import Ended, OutputFailed, Terminal
    from .show import ReportError, Shower, Showing

    terminal = Terminal(fd)
    asked_to_play = arguments.loop is not None or arguments.frames is not None
    rounds = Rounds(
        loops=None if arguments.loop == 0 else arguments.loop or 1,
        # Into a file or a pipe, an animation is its first frame unless more is asked for.
        frames=arguments.frames or (None if terminal.is_terminal or asked_to_play else 1),
    )
    stdin = sys.stdin.buffer if sys.stdin is not None and not sys.stdin.closed else None
    report = ReportError(PROG, stderr)
    status = 0
    try:
        with terminal.kept_clean():
            try:
                # Asked with the terminal kept clean: its answers are read
                # with nothing echoed, and those still owed before its
                # modes are given back.
                request = Request.of(arguments.width, arguments.height,
                                     color_system=_color_system(arguments.color_system, fd),
                                     protocol=arguments.protocol,
                                     **{option.name: getattr(arguments, option.name) for option in PICTURE_OPTIONS})
                showing = Showing(request=request, center=arguments.center, title=arguments.title,
                                  still=arguments.still, rounds=rounds, start=arguments.start,
                                  speed=arguments.speed)  # fmt: skip
                shower = Shower(terminal, showing, stdin, report.notice)
                if arguments.grid:
                    columns, rows = arguments.grid
                    return shower.grid(arguments.paths, columns, rows, report)
                for path in arguments.paths:
                    try:
                        shower.show(path)
                    except (PictureError, MemoryError) as error:
                        status = report(path, error)
            finally:
                _settle_replies()
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except Ended as ended:
        return ended.status
    except BrokenPipeError:
        # The reader went away: keep the interpreter's final flush quiet.
        with open(os.devnull, "wb") as devnull:
            os.dup2(devnull.fileno(), fd)
        if stderr is not None:
            print(f"{PROG}: the output was closed before the pictures were written", file=stderr)
        return EXIT_BAD_FILE
    except OutputFailed as error:
        if stderr is not None:
            print(f"{PROG}: {error}", file=stderr)
        return EXIT_BAD_FILE
    return status


def run() -> NoReturn:
    """The console script's entry."""
    for name in BLAS_THREADS:
        os.environ.setdefault(name, "1")
    try:
        import PIL  # noqa: F401 - only to learn whether the picture extra is installed
    except ModuleNotFoundError:
        print(f"{PROG}: Pillow is missing; install zorvane with the picture extra: pip install 'zorvane[picture]'",
              file=sys.stderr)  # fmt: skip
        sys.exit(EXIT_BAD_FILE)
    status = main()
    # Everything is written; tearing the interpreter and its modules down
    # would only add to the time a picture takes to show.
    for stream in (sys.stdout, sys.stderr):
        try:
            if stream is not None:
                stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(status)
