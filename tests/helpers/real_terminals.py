"""Real terminal emulators, from Debian's packages, on a private X server
(Xvfb), for tests that look at the pixels a terminal shows.

One Display (an Xvfb on a free display number) serves a test session.
Terminals.start() opens a named terminal at a size in cells, with a fixed
font and no padding, so that the window is exactly columns x lines cells;
it runs a command (argv, with extra environment) and stays open once the
command has ended, its cursor hidden, for screenshots of exactly its
client area. Terminals.query() runs terminal_query.py inside one, to
record what the terminal answers on the program's standard input.

Whatever cannot be had here (no apt-get, no root, an X server or terminal
that does not start) raises Unavailable, which pytest takes as a skip with
its reason. Every process started is ended by its own id on close().
"""

from __future__ import annotations

import contextlib
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import time
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Literal, cast

import pytest
from PIL import Image

from terminal_query import Record
from xwd_image import read_xwd

ROOT = Path(__file__).resolve().parents[2]
TERMINAL_QUERY = Path(__file__).resolve().parent / "terminal_query.py"
# The set that scripts/install-system-packages knows: Xvfb, the terminals,
# the fonts they are given, Mesa's software OpenGL for kitty, libsixel's tools.
PACKAGE_SET = "real-terminals"
SCREEN_SIZE = (1280, 1024)
START_SECONDS = 30.0
FINISH_SECONDS = 30.0
# A screenshot is taken once the screen has stayed the same this long.
SETTLED_SECONDS = 0.15

NAMES = ("xterm", "xterm-vt340", "kitty", "mlterm", "foot")
Name = Literal["xterm", "xterm-vt340", "kitty", "mlterm", "foot"]

# What a terminal tells its programs about itself: none of the test
# runner's own terminal may leak into one started here.
_TERMINAL_VARIABLES = (
    "TERM", "COLORTERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "TMUX", "TMUX_PANE", "STY", "WINDOWID",
    "VTE_VERSION", "KITTY_WINDOW_ID", "KITTY_PID", "KITTY_PUBLIC_KEY", "KITTY_INSTALLATION_DIR",
    "LC_TERMINAL", "LC_TERMINAL_VERSION", "WAYLAND_DISPLAY", "DISPLAY", "COLUMNS", "LINES",
    "NO_COLOR", "FORCE_COLOR", "LC_ALL", "LANG",
    # The settings and caches of the user's terminals are under the private home instead.
    "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
)  # fmt: skip
# A sanitizer's runtime, preloaded for the module under test (make
# test-sanitized), is kept from the X server and the terminals, which are
# not under test, and given back to the command run inside.
_SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")


def without_sanitizers() -> dict[str, str]:
    return {key: value for key, value in os.environ.items() if key not in _SANITIZER_VARIABLES}

# Fonts of fixed pixel sizes, so that a cell's size in pixels is the same
# on every machine with the same packages: X's 6x13 bitmap font where the
# terminal takes core fonts, DejaVu Sans Mono (fontconfig) where it does not.
XTERM_RESOURCES = ("-fn", "6x13", "-b", "0", "-bw", "0", "+sb", "-xrm", "XTerm*cursorBlink: false")
# The VT340 identity turns sixel on; 256 colour registers, not the VT340's 16.
VT340_RESOURCES = ("-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256")
KITTY_OPTIONS = (
    "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=10", "-o", "window_padding_width=0",
    "-o", "placement_strategy=top-left", "-o", "cursor_blink_interval=0", "-o", "remember_window_size=no",
    "-o", "enable_audio_bell=no", "-o", "linux_display_server=x11",
)  # fmt: skip
MLTERM_OPTIONS = ("--type=xcore", "--fontsize=13", "--aa=false", "--border=0")
# mlterm's files in the private home: Debian's /etc/mlterm/main turns the
# scrollbar on (and --sb=false leaves it), and its font list falls back to
# a font 7 pixels wide.
_MLTERM_FONT = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
MLTERM_SETTINGS = {
    "main": "use_scrollbar = false\n",
    "font": f"ISO10646_UCS4_1 = {_MLTERM_FONT}\nDEFAULT = {_MLTERM_FONT}\n",
}
WESTON_SMALLEST_OUTPUT = 128
FOOT_OPTIONS = ("-o", "font=DejaVu Sans Mono:pixelsize=14", "-o", "pad=0x0", "-o", "cursor.blink=no")
# Each terminal's cell in pixels with the fonts above; foot fills the
# compositor's output, which is sized from its cell.
CELL_SIZES: dict[str, tuple[int, int]] = {
    "xterm": (6, 13), "xterm-vt340": (6, 13), "mlterm": (6, 13), "kitty": (8, 17), "foot": (8, 17),
}  # fmt: skip


# Why a terminal did not start, once it has failed: it is not tried again
# (a terminal that never shows a window would cost every test the wait).
_UNAVAILABLE: dict[str, str] = {}


class Unavailable(pytest.skip.Exception):  # type: ignore[name-defined,misc]
    """What a test needs cannot be had here; raised in a test, it skips it."""

    def __init__(self, reason: str) -> None:
        super().__init__(reason, allow_module_level=True)
        self.reason = reason


@dataclass(frozen=True)
class Geometry:
    """A window's client area on the screen, in pixels."""

    left: int
    top: int
    width: int
    height: int

    @property
    def box(self) -> tuple[int, int, int, int]:
        return (self.left, self.top, self.left + self.width, self.top + self.height)


def packages_missing() -> Unavailable:
    """Why a test that needs the set is skipped where something of it is not
    installed: make test installs it, the tests never do."""
    return Unavailable(f"the real terminals' packages are not all installed: make test installs them "
                       f"(scripts/install-system-packages {PACKAGE_SET})")  # fmt: skip


class _Process:
    """A child in a process group of its own, ended by its id."""

    def __init__(self, argv: Sequence[str], env: Mapping[str, str], log: Path, pass_fds: tuple[int, ...] = ()) -> None:
        self.log = log
        with log.open("wb") as output:
            self.popen = subprocess.Popen(
                argv, env=dict(env), stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                start_new_session=True, pass_fds=pass_fds,
            )  # fmt: skip

    def running(self) -> bool:
        return self.popen.poll() is None

    def log_tail(self) -> str:
        """How it ended, if it has, and the end of what it printed."""
        text = self.log.read_text(errors="replace").strip() if self.log.exists() else ""
        ended = f"exit status {self.popen.returncode}; " if self.popen.poll() is not None else ""
        return ended + (text[-400:] or "(no output)")

    def end(self) -> None:
        # It may end by itself between the look and the signal.
        if self.running():
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.popen.pid, signal.SIGTERM)
            try:
                self.popen.wait(timeout=5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.popen.pid, signal.SIGKILL)
                self.popen.wait(timeout=5)


class Display:
    """One Xvfb on a display number it chose itself. Its screen is a file
    (-fbdir, XWD format) that a screenshot reads directly: no screenshot
    program, and no grab that a busy X server could delay. It never resets
    (-noreset): by default an X server starts afresh when its last client
    leaves, and refuses connections meanwhile, as when one terminal has
    closed and the next is opening."""

    def __init__(self, directory: Path) -> None:
        if shutil.which("Xvfb") is None or shutil.which("xwininfo") is None:
            raise packages_missing()
        self._directory = directory
        framebuffer = directory / "framebuffer"
        framebuffer.mkdir()
        read_end, write_end = os.pipe()
        width, height = SCREEN_SIZE
        self._server = _Process(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-dpi", "96",
             "-nolisten", "tcp", "-noreset", "-fbdir", str(framebuffer)],
            without_sanitizers(), directory / "xvfb.log", pass_fds=(write_end,),
        )  # fmt: skip
        os.close(write_end)
        number = _read_line(read_end, START_SECONDS)
        if not number.isdigit():
            self._server.end()
            raise Unavailable(f"Xvfb did not start: {self._server.log_tail()}")
        self.name = f":{number}"
        self._screen = framebuffer / "Xvfb_screen0"

    def screenshot(self, geometry: Geometry) -> Image.Image:
        return read_xwd(self._screen.read_bytes(), geometry.box)

    def top_level_windows(self) -> list[int]:
        # xwininfo asks each window's name after listing them, and fails when
        # one has closed in between: a terminal just ended. Asked again, the
        # list no longer has it.
        for _ in range(20):
            try:
                listing = self.xwininfo("-root", "-children")
                break
            except subprocess.CalledProcessError:
                time.sleep(0.05)
        else:
            listing = self.xwininfo("-root", "-children")
        return [int(window, 16) for window in re.findall(r"^\s+(0x[0-9a-f]+) ", listing, re.MULTILINE)]

    def geometry(self, window: int) -> Geometry | None:
        """The window's client area, or None while it is not shown."""
        try:
            info = self.xwininfo("-id", hex(window))
        except subprocess.CalledProcessError:
            return None  # gone
        fields = dict(re.findall(r"^\s+([A-Za-z -]+):\s+(\S+)", info, re.MULTILINE))
        if fields.get("Map State") != "IsViewable":
            return None
        keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        return Geometry(*(int(fields[key]) for key in keys))

    def xwininfo(self, *arguments: str) -> str:
        return subprocess.run(
            ["xwininfo", "-display", self.name, *arguments], capture_output=True, text=True, check=True, timeout=10
        ).stdout

    def close(self) -> None:
        self._server.end()


def _read_line(descriptor: int, seconds: float) -> str:
    """The first line written to a pipe, or what came before `seconds` passed
    or the writer closed it."""
    data = b""
    deadline = time.monotonic() + seconds
    try:
        while b"\n" not in data and (left := deadline - time.monotonic()) > 0:
            if not select.select([descriptor], [], [], left)[0]:
                break
            chunk = os.read(descriptor, 64)
            if not chunk:
                break
            data += chunk
    finally:
        os.close(descriptor)
    return data.decode(errors="replace").strip()


class Terminal:
    """A terminal window running one command; it stays open after the
    command, until close()."""

    def __init__(
        self, display: Display, name: str, processes: list[_Process], window: int, geometry: Geometry,
        columns: int, lines: int, directory: Path,
    ) -> None:  # fmt: skip
        self.name, self.columns, self.lines, self.geometry = name, columns, lines, geometry
        self._display, self._processes, self.window, self._directory = display, processes, window, directory
        self.cell_size = CELL_SIZES[name]

    @property
    def status_file(self) -> Path:
        return self._directory / "status"

    def finished(self) -> bool:
        return self.status_file.exists()

    def wait(self, seconds: float = FINISH_SECONDS, marker: Path | None = None) -> int | None:
        """The command's exit status once it has ended, or None if `marker`
        appeared first."""
        deadline = time.monotonic() + seconds
        while not self.finished():
            if marker is not None and marker.exists():
                return None
            if not self._processes[-1].running():
                raise AssertionError(f"{self.name} ended before the command did: {self._processes[-1].log_tail()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"the command in {self.name} did not finish in {seconds} s")
            time.sleep(0.02)
        return int(self.status_file.read_text())

    def screenshot(self, seconds: float = FINISH_SECONDS) -> Image.Image:
        """The client area once it has stopped changing (terminals draw some
        time after they have read the output)."""
        deadline = time.monotonic() + seconds
        shot = self._display.screenshot(self.geometry)
        since = time.monotonic()
        while time.monotonic() - since < SETTLED_SECONDS:
            assert time.monotonic() < deadline, f"{self.name}'s window kept changing for {seconds} s"
            time.sleep(0.03)
            again = self._display.screenshot(self.geometry)
            if again.tobytes() != shot.tobytes():
                shot, since = again, time.monotonic()
        return shot

    def close(self) -> None:
        for process in reversed(self._processes):
            process.end()


class Terminals:
    """Starts terminals on one display; each in a folder of its own under
    `directory`, and all of them ended on close()."""

    def __init__(self, display: Display, directory: Path) -> None:
        self.display, self._directory = display, directory
        self._open: list[Terminal] = []
        self._runs = 0
        self.home = directory / "home"
        (self.home / ".mlterm").mkdir(parents=True)
        for file, settings in MLTERM_SETTINGS.items():
            (self.home / ".mlterm" / file).write_text(settings)
        self._runtime = directory / "runtime"
        self._runtime.mkdir(mode=0o700)

    def environment(self) -> dict[str, str]:
        """What every terminal is started with: the test runner's
        environment without its own terminal's, a private home (no user's
        settings), and a UTF-8 locale."""
        env = {key: value for key, value in without_sanitizers().items() if key not in _TERMINAL_VARIABLES}
        env.update(
            DISPLAY=self.display.name, HOME=str(self.home), XDG_RUNTIME_DIR=str(self._runtime), LC_ALL="C.UTF-8"
        )
        return env

    def start(
        self, name: Name, argv: Sequence[str | os.PathLike[str]], columns: int = 80, lines: int = 24,
        env: Mapping[str, str | None] | None = None,
    ) -> Terminal:  # fmt: skip
        """Opens terminal `name` at `columns` x `lines` running `argv`, with
        `env` added to what the terminal gives it (None unsets a variable)."""
        if name not in NAMES:
            raise ValueError(f"no terminal {name!r}: one of {', '.join(NAMES)}")
        if name in _UNAVAILABLE:
            raise Unavailable(_UNAVAILABLE[name])
        self._runs += 1
        directory = self._directory / f"{self._runs}-{name}"
        directory.mkdir()
        sanitizers = {key: os.environ[key] for key in _SANITIZER_VARIABLES if key in os.environ}
        command = _command(argv, {**sanitizers, **(env or {})}, directory / "status", columns, lines)
        try:
            terminal = self._open_window(name, command, columns, lines, directory)
        except Unavailable as unavailable:
            _UNAVAILABLE[name] = unavailable.reason
            raise
        self._open.append(terminal)
        return terminal

    def run(
        self, name: Name, argv: Sequence[str | os.PathLike[str]], columns: int = 80, lines: int = 24,
        env: Mapping[str, str | None] | None = None, seconds: float = FINISH_SECONDS,
    ) -> Image.Image:  # fmt: skip
        """Runs `argv` to its end in terminal `name` and returns the
        screenshot of what it left; the command must succeed."""
        terminal = self.start(name, argv, columns, lines, env)
        try:
            status = terminal.wait(seconds)
            assert status == 0, f"{shlex.join(map(str, argv))} exited with {status} in {name}"
            return terminal.screenshot()
        finally:
            self.close_terminal(terminal)

    def query(
        self, name: Name, request: bytes | None = None, seconds: float = 3.0, linger: float = 0.0,
        tmux: Literal["passthrough", "no-passthrough"] | None = None, wrap_for_tmux: bool = False,
    ) -> Record:  # fmt: skip
        """What terminal `name` answers to `request` (by default the batched
        detection query), read by terminal_query.py on the program's side of
        the tty, silently. With `tmux`, inside a tmux running in the
        terminal, with allow-passthrough on or off; `wrap_for_tmux` wraps
        each query in tmux's passthrough. `linger`: see terminal_query.py."""
        output = self._directory / f"query-{self._runs + 1}.json"
        argv = [sys.executable, str(TERMINAL_QUERY), str(output), "--seconds", str(seconds), "--linger", str(linger)]
        if request is not None:
            argv += ["--request", request.hex()]
        if wrap_for_tmux:
            argv.append("--tmux-passthrough")
        if tmux is not None:
            argv = _inside_tmux(argv, tmux == "passthrough", self._directory / f"tmux-{self._runs + 1}")
        terminal = self.start(name, argv)
        try:
            status = terminal.wait(seconds + START_SECONDS)
            assert status == 0 and output.exists(), f"the query in {name} exited with {status}"
            return cast(Record, json.loads(output.read_text()))
        finally:
            self.close_terminal(terminal)

    def close_terminal(self, terminal: Terminal) -> None:
        terminal.close()
        if terminal in self._open:
            self._open.remove(terminal)

    def close(self) -> None:
        while self._open:
            self.close_terminal(self._open[-1])

    def _open_window(self, name: Name, command: list[str], columns: int, lines: int, directory: Path) -> Terminal:
        env = self.environment()
        before = set(self.display.top_level_windows())
        processes: list[_Process] = []
        try:
            if name == "foot":
                socket = f"wayland-{self._runs}"
                processes.append(self._compositor(columns, lines, directory, env, socket))
                env = {**env, "WAYLAND_DISPLAY": socket}
                env.pop("DISPLAY")
            argv, extra = _terminal_argv(name, columns, lines, command)
            if shutil.which(argv[0]) is None:
                raise packages_missing()
            processes.append(_Process(argv, {**env, **extra}, directory / f"{name}.log"))
            window, geometry = self._new_window(before, processes, name, columns, lines)
        except BaseException:
            for process in reversed(processes):
                process.end()
            raise
        return Terminal(self.display, name, processes, window, geometry, columns, lines, directory)

    def _compositor(
        self, columns: int, lines: int, directory: Path, env: Mapping[str, str], socket_name: str
    ) -> _Process:
        """A Weston showing its one output as a window on the X display (its
        X11 backend, drawn by the CPU), with the kiosk shell: foot, a
        Wayland-only terminal, fills it exactly."""
        if shutil.which("weston") is None:
            raise packages_missing()
        width, height = CELL_SIZES["foot"][0] * columns, CELL_SIZES["foot"][1] * lines
        if min(width, height) < WESTON_SMALLEST_OUTPUT:
            raise ValueError(
                f"foot at {columns}x{lines} cells is {width}x{height} pixels, and Weston's output is at least "
                f"{WESTON_SMALLEST_OUTPUT} pixels each way"
            )
        socket = Path(env["XDG_RUNTIME_DIR"]) / socket_name
        compositor = _Process(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--shell=kiosk-shell.so", f"--socket={socket_name}",
             f"--width={width}", f"--height={height}", "--no-input", "--idle-time=0", "--no-config"],
            env, directory / "weston.log",
        )  # fmt: skip
        deadline = time.monotonic() + START_SECONDS
        while not socket.exists():
            if not compositor.running() or time.monotonic() > deadline:
                compositor.end()
                raise Unavailable(f"foot needs a Wayland compositor, and Weston did not start: {compositor.log_tail()}")
            time.sleep(0.02)
        return compositor

    def _new_window(
        self, before: set[int], processes: list[_Process], name: str, columns: int, lines: int
    ) -> tuple[int, Geometry]:
        """The window the terminal opened, once it is shown at its size (a
        terminal may resize its window once it knows its font): its cells,
        and less than a cell more (kitty adds a pixel)."""
        deadline = time.monotonic() + START_SECONDS
        cell_width, cell_height = CELL_SIZES[name]
        width, height = cell_width * columns, cell_height * lines
        seen: dict[int, Geometry] = {}
        while True:
            for process in processes:
                if not process.running():
                    raise Unavailable(f"{name} did not start: {process.log_tail()}")
            for window in set(self.display.top_level_windows()) - before:
                geometry = self.display.geometry(window)
                if geometry is None or geometry.width <= 1:
                    continue
                fits = 0 <= geometry.width - width < cell_width and 0 <= geometry.height - height < cell_height
                if fits and seen.get(window) == geometry:
                    return window, geometry
                seen[window] = geometry
            if time.monotonic() > deadline:
                raise Unavailable(
                    f"{name} showed no window of {columns}x{lines} cells of {CELL_SIZES[name]} pixels "
                    f"in {START_SECONDS} s: {list(seen.values())}"
                )
            time.sleep(0.05)


def _command(
    argv: Sequence[str | os.PathLike[str]], env: Mapping[str, str | None], status: Path, columns: int, lines: int
) -> list[str]:
    """`argv` with `env` as a shell in the terminal runs it: once the tty has
    its size (a terminal may start the command before its window has its
    final size: foot in Weston), for up to two seconds; the status goes to
    `status` once the cursor is hidden (a screenshot shows only what the
    command drew), and the window stays open."""
    settings = [f"{key}={value}" for key, value in env.items() if value is not None]
    removed = [option for key, value in env.items() if value is None for option in ("-u", key)]
    status_file = shlex.quote(str(status))
    script = (
        f'tries=100; while [ "$(stty size)" != "{lines} {columns}" ] && [ $tries -gt 0 ]; do '
        "sleep 0.02; tries=$((tries - 1)); done; "
        'env "$@"; status=$?; printf "\\033[?25l"; '
        f'echo "$status" > {status_file}.partial && mv {status_file}.partial {status_file}; exec sleep 3600'
    )
    return ["sh", "-c", script, "sh", *removed, *settings, *map(str, argv)]


def _terminal_argv(name: Name, columns: int, lines: int, command: list[str]) -> tuple[list[str], dict[str, str]]:
    """The terminal's argv running `command`, and what its own environment needs."""
    size = f"{columns}x{lines}+0+0"
    if name in ("xterm", "xterm-vt340"):
        identity = VT340_RESOURCES if name == "xterm-vt340" else ()
        return ["xterm", *XTERM_RESOURCES, *identity, "-geometry", size, "-e", *command], {}
    if name == "kitty":
        cells = ("-o", f"initial_window_width={columns}c", "-o", f"initial_window_height={lines}c")
        # No GPU here: Mesa's llvmpipe draws kitty's OpenGL on the CPU.
        return ["kitty", *KITTY_OPTIONS, *cells, *command], {"LIBGL_ALWAYS_SOFTWARE": "1"}
    if name == "mlterm":
        return ["mlterm", *MLTERM_OPTIONS, "--geometry", size, "-e", *command], {}
    # Its size from the start, not only once Weston has made it fill the output.
    initial_size = ("-o", f"initial-window-size-chars={columns}x{lines}")
    return ["foot", "--config", os.devnull, *FOOT_OPTIONS, *initial_size, *command], {}


def _inside_tmux(argv: list[str], passthrough: bool, directory: Path) -> list[str]:
    """`argv` as the one command of a private tmux server inside the terminal."""
    tmux = shutil.which("tmux")
    if tmux is None:
        raise Unavailable("tmux is not installed")
    directory.mkdir()
    configuration = directory / "tmux.conf"
    configuration.write_text(f"set -g allow-passthrough {'on' if passthrough else 'off'}\n")
    return [tmux, "-S", str(directory / "socket"), "-f", str(configuration), "new-session", shlex.join(argv)]
