"""Which picture protocol the terminal speaks, and its cell's size in pixels.

The environment is read first: kitty, WezTerm, iTerm2, VS Code, foot,
mlterm, Konsole and Windows Terminal say who they are there. Then, only when
standard input and the output are the same terminal and the program is in
its foreground, one batch of queries is written, closed by DA1 (which every
terminal answers, and answers last): kitty's graphics query, XTVERSION,
XTSMGRAPHICS (sixel registers and size) and the cell's size (CSI 16 t). The
replies are read with the terminal silent until DA1's answer or, from a
terminal that never answers, for QUERY_SECONDS at most; whatever else came
meanwhile is read too, so that nothing lands on the prompt or in the input
of the program that runs next. Without DA1's answer by then, the rest is
still on its way (a slow link): the terminal stays silent until
settle_replies() has read it, before the terminal is handed back. Numbers
no terminal could mean are passed over. The answer is kept for the process.

Inside tmux every query is wrapped for tmux to pass to the terminal outside,
DA1 too (tmux would answer a plain one itself, before the terminal outside
has read the rest); with tmux's allow-passthrough off nothing would pass, so
pictures are drawn in half blocks and nothing is asked. GNU screen is not
sent kitty's query: see queries_for().
"""

from __future__ import annotations

import atexit
import contextlib
import fcntl
import os
import re
import select
import struct
import termios
import time
from collections.abc import Mapping
from typing import NamedTuple

from ..options import Drawing, Protocol
from .tmux import wrapping

#: The longest wait for a terminal's answer, once per process: with the
#: writing, the draining and the terminal's modes around it, a terminal that
#: never answers costs at most 100 ms.
QUERY_SECONDS = 0.09
#: How long tmux may take to say whether it passes sequences through.
TMUX_SECONDS = 1.0
#: A cell's size where the terminal tells none: a common one.
DEFAULT_CELL = (10, 20)
#: Colour registers where the terminal tells none.
DEFAULT_REGISTERS = 256
#: The largest cell and sixel area believed, in pixels either way: a
#: terminal that answers more is wrong, and pictures made to its numbers
#: would take gigabytes.
MAX_CELL_PIXELS = 256
MAX_AREA_PIXELS = 16384
#: How long answers still owed after QUERY_SECONDS are waited for, counted
#: from the query's writing, before the terminal is handed back.
OWED_SECONDS = 1.0

DA1 = b"\x1b[c"
# A 1x1 picture sent with the query action: nothing is stored or drawn, and
# a terminal that speaks kitty's protocol answers OK.
KITTY_QUERY = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
QUERIES = (
    KITTY_QUERY,
    b"\x1b[>q",  # XTVERSION
    b"\x1b[?1;1;0S",  # XTSMGRAPHICS: colour registers
    b"\x1b[?2;1;0S",  # XTSMGRAPHICS: largest sixel picture
    b"\x1b[16t",  # cell size in pixels
)
_DA1_REPLY = re.compile(rb"\x1b\[\?([\d;]*)c")
_KITTY_OK = re.compile(rb"\x1b_Gi=31;OK\x1b\\")
_VERSION = re.compile(rb"\x1bP>\|([^\x1b]*)\x1b\\")
# No number longer than nine digits is read: none so long is right, and
# int() refuses one of thousands.
_REGISTERS = re.compile(rb"\x1b\[\?1;0;(\d{1,9})S")
_GEOMETRY = re.compile(rb"\x1b\[\?2;0;(\d{1,9});(\d{1,9})S")
_CELL = re.compile(rb"\x1b\[6;(\d{1,9});(\d{1,9})t")


class Graphics(NamedTuple):
    """How pictures can be drawn on a terminal: the protocol, the cell's
    size in pixels (width, height), the sixel colour registers, whether
    sequences go through tmux, and how it was learnt (for tests and
    --help's users: "environment", "query", "no terminal", ...); the
    largest sixel picture the terminal shows (width, height) where it says,
    whether it told its cell's size (else `cell` is a guess), the name
    and version it answered to XTVERSION, and whether a tmux in between
    passes no sequence on (then only half blocks can be drawn, whatever
    protocol is asked for)."""

    protocol: Drawing
    cell: tuple[int, int] = DEFAULT_CELL
    registers: int = DEFAULT_REGISTERS
    tmux: bool = False
    how: str = "environment"
    seconds: float = 0.0
    sixel_area: tuple[int, int] | None = None
    cell_told: bool = False
    version: str = ""
    tmux_blocks: bool = False

    @property
    def largest(self) -> tuple[int, int] | None:
        """The largest picture in pixels that the protocol draws, if bounded."""
        return self.sixel_area if self.protocol == "sixel" else None


def from_environment(environ: Mapping[str, str]) -> Drawing | None:
    """The protocol the environment names the terminal's, if any."""
    term = environ.get("TERM", "")
    program = environ.get("TERM_PROGRAM", "")
    if environ.get("KITTY_WINDOW_ID") or term == "xterm-kitty" or term == "xterm-ghostty" or program == "ghostty":
        return "kitty"
    if program in ("iTerm.app", "WezTerm"):
        return "iterm2"
    if program == "vscode" or environ.get("WT_SESSION") or environ.get("KONSOLE_VERSION"):
        return "sixel"
    if term.startswith(("foot", "mlterm")):
        return "sixel"
    return None


class Replies(NamedTuple):
    """What a terminal answered to the batch."""

    data: bytes
    answered: bool  # DA1's answer came

    @property
    def kitty(self) -> bool:
        return _KITTY_OK.search(self.data) is not None

    @property
    def version(self) -> str:
        found = _VERSION.search(self.data)
        return found.group(1).decode(errors="replace") if found else ""

    @property
    def sixel(self) -> bool:
        # DA1's attribute 4, or registers told by XTSMGRAPHICS.
        found = _DA1_REPLY.search(self.data)
        attributes = found.group(1).split(b";") if found else []
        return b"4" in attributes[1:] or _REGISTERS.search(self.data) is not None

    @property
    def registers(self) -> int | None:
        found = _REGISTERS.search(self.data)
        return int(found.group(1)) if found else None

    @property
    def cell(self) -> tuple[int, int] | None:
        found = _CELL.search(self.data)
        return plausible_cell(int(found.group(2)), int(found.group(1))) if found else None

    @property
    def geometry(self) -> tuple[int, int] | None:
        found = _GEOMETRY.search(self.data)
        if found is None:
            return None
        width, height = int(found.group(1)), int(found.group(2))
        return (width, height) if 0 < width <= MAX_AREA_PIXELS and 0 < height <= MAX_AREA_PIXELS else None


def plausible_cell(width: int, height: int) -> tuple[int, int] | None:
    """(width, height), unless no cell is that size."""
    return (width, height) if 0 < width <= MAX_CELL_PIXELS and 0 < height <= MAX_CELL_PIXELS else None


def cell_of_area(area: tuple[int, int], columns: int, lines: int) -> tuple[int, int] | None:
    """The cell of a window `area` pixels large of `columns` x `lines` cells."""
    if columns <= 0 or lines <= 0:
        return None
    return plausible_cell(area[0] // columns, area[1] // lines)


def choose(environment: Drawing | None, replies: Replies | None) -> Drawing:
    """The protocol from what the environment says and what the terminal
    answered (None: it was not asked, or never answered)."""
    if replies is None or not replies.answered:
        return environment or "half"
    if replies.kitty:
        return "kitty"
    if environment == "iterm2" or replies.version.startswith(("iTerm2", "WezTerm")):
        return "iterm2"
    if replies.sixel:
        return "sixel"
    return "half"


def in_screen(environ: Mapping[str, str]) -> bool:
    """Whether this runs inside GNU screen (or a multiplexer that says it is
    screen: tmux over ssh, where TMUX is not passed on)."""
    return bool(environ.get("STY")) or environ.get("TERM", "").startswith("screen")


def queries_for(environ: Mapping[str, str]) -> tuple[bytes, ...]:
    """The batch's queries but DA1. GNU screen takes an APC string for the
    window's hardstatus and keeps it after the program ends, and passes
    nothing on to the terminal outside: kitty's query is not sent there."""
    if environ.get("TMUX") or not in_screen(environ):
        return QUERIES
    return tuple(query for query in QUERIES if query != KITTY_QUERY)


def window_cell(fd: int) -> tuple[int, int] | None:
    """The cell's size from the terminal's window size in pixels (the
    fields of TIOCGWINSZ that many terminals fill in), if known."""
    try:
        rows, columns, width, height = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
    except OSError:
        return None
    return cell_of_area((width, height), columns, rows)


def same_terminal(input_fd: int, output_fd: int) -> bool:
    """Whether both are the one terminal, with this program in its foreground."""
    try:
        if not (os.isatty(input_fd) and os.isatty(output_fd)):
            return False
        found_in, found_out = os.fstat(input_fd), os.fstat(output_fd)
        return found_in.st_rdev == found_out.st_rdev and os.tcgetpgrp(output_fd) == os.getpgrp()
    except OSError:
        return False


def tmux_passes_through(environ: Mapping[str, str]) -> bool:
    """Whether the tmux this runs in has allow-passthrough on for its pane."""
    # Loaded here: only inside tmux is it asked.
    import shutil
    import subprocess

    tmux = shutil.which("tmux")
    if tmux is None:
        return False
    pane = ["-t", environ["TMUX_PANE"]] if environ.get("TMUX_PANE") else []
    try:
        result = subprocess.run(
            [tmux, "show-options", "-Apv", *pane, "allow-passthrough"],
            capture_output=True, text=True, timeout=TMUX_SECONDS, stdin=subprocess.DEVNULL,
        )  # fmt: skip
    except (OSError, subprocess.SubprocessError):
        return False
    return result.returncode == 0 and result.stdout.strip() in ("on", "all")


class _Owed(NamedTuple):
    """Answers still on their way: from `fd`, whose modes were `saved`,
    awaited until `until`, with what came of them so far."""

    fd: int
    saved: list[int | list[bytes | int]]
    until: float
    data: bytes


_owed: list[_Owed] = []


def ask(input_fd: int, output_fd: int, request: bytes, seconds: float) -> Replies:
    """Writes `request` and reads the answers with the terminal silent,
    until DA1's answer or `seconds`; then whatever else is already there.
    Without DA1's answer the rest is still owed: the terminal stays silent
    until settle_replies() has read it."""
    try:
        saved = termios.tcgetattr(input_fd)
    except termios.error:
        return Replies(b"", False)
    quiet = list(saved)
    quiet[3] = saved[3] & ~(termios.ICANON | termios.ECHO)
    data = b""
    answered = owed = False
    try:
        termios.tcsetattr(input_fd, termios.TCSANOW, quiet)
        view = memoryview(request)
        while view:
            view = view[os.write(output_fd, view) :]
        written = time.monotonic()
        data, answered = _read_answers(input_fd, data, written + seconds)
        if not answered:
            if not _owed:
                atexit.register(settle_replies)
            _owed.append(_Owed(input_fd, saved, written + OWED_SECONDS, data))
            owed = True
    except OSError:
        pass
    finally:
        if not owed:
            with contextlib.suppress(termios.error, OSError):
                termios.tcsetattr(input_fd, termios.TCSANOW, saved)
    return Replies(data, answered)


def _read_answers(fd: int, data: bytes, deadline: float) -> tuple[bytes, bool]:
    """`data` and what `fd` sends until DA1's answer or `deadline`, and then
    whatever else is already there; and whether DA1's answer came."""
    answered = _DA1_REPLY.search(data) is not None
    while not answered and (left := deadline - time.monotonic()) > 0:
        if not select.select([fd], [], [], left)[0]:
            break
        chunk = _read(fd)
        if not chunk:
            break
        data += chunk
        answered = _DA1_REPLY.search(data) is not None
    while select.select([fd], [], [], 0)[0]:
        chunk = _read(fd)
        if not chunk:
            break
        data += chunk
    return data, answered


def settle_replies() -> None:
    """Reads and drops the answers still owed (up to OWED_SECONDS from their
    asking), then gives the terminal its modes back: come late, they would
    otherwise be echoed, or typed at the prompt of the shell that follows."""
    while _owed:
        owed = _owed.pop()
        try:
            with contextlib.suppress(OSError):
                _read_answers(owed.fd, owed.data, owed.until)
        finally:
            # Given back even when Ctrl-C ends the wait.
            with contextlib.suppress(termios.error, OSError):
                termios.tcsetattr(owed.fd, termios.TCSANOW, owed.saved)


def _read(fd: int) -> bytes:
    try:
        return os.read(fd, 4096)
    except BlockingIOError:
        return b""


def detect(output_fd: int, input_fd: int = 0, environ: Mapping[str, str] | None = None) -> Graphics:
    """How pictures can be drawn on the terminal at `output_fd`; see the module."""
    environ = os.environ if environ is None else environ
    started = time.monotonic()
    environment = from_environment(environ)
    if not os.isatty(output_fd):
        return Graphics("half", how="no terminal")
    tmux = bool(environ.get("TMUX"))
    if tmux and not tmux_passes_through(environ):
        return Graphics("half", tmux=True, how="tmux without passthrough", seconds=time.monotonic() - started,
                        tmux_blocks=True)  # fmt: skip
    replies = None
    if same_terminal(input_fd, output_fd):
        wrap = wrapping(tmux)
        request = b"".join(wrap(query) for query in (*queries_for(environ), DA1))
        replies = ask(input_fd, output_fd, request, QUERY_SECONDS)
    protocol = choose(None if tmux else environment, replies)
    told = (replies.cell if replies else None) or window_cell(output_fd)
    cell = told
    area = replies.geometry if replies else None
    if cell is None and area is not None:
        # xterm keeps CSI 16 t off, but tells the sixel area: its window,
        # unless the window is larger than the pictures xterm draws, so
        # only a guess.
        columns, lines = os.get_terminal_size(output_fd)
        cell = cell_of_area(area, columns, lines)
    registers = (replies.registers if replies else None) or DEFAULT_REGISTERS
    how = "query" if replies is not None and replies.answered else "environment"
    return Graphics(protocol, cell or DEFAULT_CELL, max(2, min(256, registers)), tmux, how,
                    time.monotonic() - started, area, told is not None,
                    replies.version if replies else "")  # fmt: skip


_detected: dict[tuple[int, int], Graphics] = {}


def terminal_graphics(output_fd: int, input_fd: int = 0) -> Graphics:
    """detect(), asked once a process for each output and input."""
    key = (output_fd, input_fd)
    if key not in _detected:
        _detected[key] = detect(output_fd, input_fd)
    return _detected[key]


def graphics_for(protocol: Protocol, output_fd: int, input_fd: int = 0, settle: bool = True) -> Graphics:
    """How to draw with `protocol`: "auto" takes the terminal's (detected
    once), "half" half blocks; a protocol named is used as it is, with the
    terminal's cell size, except through a tmux that passes nothing on.
    The answers still owed are read before this returns, as the caller may
    read the terminal next; without `settle`, the caller calls
    settle_replies() itself before it does."""
    if protocol == "half":
        # Nothing asked, but the window may tell the cell's size.
        cell = window_cell(output_fd)
        return Graphics("half", cell or DEFAULT_CELL, how="asked", cell_told=cell is not None)
    found = terminal_graphics(output_fd, input_fd)
    if settle:
        settle_replies()
    if protocol == "auto" or found.tmux_blocks:
        return found
    return found._replace(protocol=protocol, how="asked")
