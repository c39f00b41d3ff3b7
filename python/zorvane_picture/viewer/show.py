"""What zorvane-show draws: pictures one after another, or a grid of them.

The command line (main.py) loads this only once it has read its
arguments, so that --help and --version need neither Pillow nor the engine.
"""

from __future__ import annotations

from collections.abc import Callable
from typing import IO, TYPE_CHECKING, NamedTuple

from PIL import Image

from ..cells.text import ansi_bytes, indented
from ..errors import PictureError
from ..input.media import open_media, shown_path, still_picture
from ..input.source import is_animation
from ..motion.frames import FrameSource, Rounds
from ..pipeline.fitting import Fitting, Layout, fit
from ..request import Request
from ..terminal import Terminal, terminal_size

if TYPE_CHECKING:
    from ..motion.pace import Speed
    from ..screens.screen import Screen
    from ..terminal.detect import Graphics

# What draws animations and pixel pictures, and what titles need, is loaded
# when first used: a still picture in half blocks, the common case, starts
# sooner without it.

#: After the name of a picture that could not be drawn, in its grid box.
NOT_SHOWN = " (not shown)"


class Showing(NamedTuple):
    """How the command line asks for pictures to be shown: each drawn as
    `request` asks, centred, under its title, its first frame only (`still`),
    or played for `rounds`; animations and videos from `start` seconds in,
    at `speed`."""

    request: Request
    center: bool = False
    title: bool = False
    still: bool = False
    rounds: Rounds = Rounds()
    start: float = 0.0
    speed: Speed | None = None  # the file's own pace


def with_viewer_gifs(picture: Image.Image) -> Image.Image:
    """`picture`; a GIF among them makes the viewer's GIFs keep their later
    frames in palette mode while the palette holds: a large canvas then costs
    one picture's memory, not three. Set for this process only, which shows
    nothing else, and only once a GIF is opened, so that other pictures do
    not load Pillow's GIF reader."""
    if picture.format == "GIF":
        from PIL import GifImagePlugin

        GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
    return picture


def _title(path: str, columns: int) -> bytes:
    from .text_width import fit_columns

    return fit_columns(shown_path(path), columns).encode(errors="replace") + b"\n"


def _box_title(path: str, columns: int, shown: bool) -> bytes:
    from .text_width import fit_columns

    # Filling the box. The mark of a picture that could not be drawn stays
    # whole where the box has room for it and a little of the name.
    name = shown_path(path)
    if not shown:
        room = columns - len(NOT_SHOWN)
        name = (fit_columns(name, room) if room > 3 else name) + NOT_SHOWN
    return fit_columns(name, columns, pad=True).encode(errors="replace")


class Shower:
    """Draws pictures on `terminal` as `request` says."""

    def __init__(self, terminal: Terminal, showing: Showing, stdin: IO[bytes] | None,
                 notice: Callable[[str], None] = lambda message: None) -> None:  # fmt: skip
        self.terminal = terminal
        self.showing = showing
        self.stdin = stdin
        #: Told, in a line, what the user should know of a picture drawn.
        self.notice = notice
        self._graphics: Graphics | None = None

    @property
    def graphics(self) -> Graphics:
        """How pictures are drawn on this terminal, learnt when first needed."""
        if self._graphics is None:
            from ..terminal.detect import graphics_for

            # The viewer reads the answers still owed once it has drawn.
            self._graphics = graphics_for(self.showing.request.protocol, self.terminal.fd, settle=False)
        return self._graphics

    def _space(self) -> tuple[int, int]:
        # Cells and lines a picture may take: the terminal less a line for the
        # prompt that follows, and one for the title.
        columns, lines = terminal_size()
        return columns, max(1, lines - 1 - self.showing.title)

    def _fitting(self, picture: Image.Image | Layout, animated: bool) -> Fitting:
        request = self.showing.request
        space = self._space()
        cell = self._told_cell()
        fitting = fit(picture, request, space, animated, cell)
        columns, lines = fitting.size[0], (fitting.size[1] + 1) // 2
        if animated and self.terminal.is_terminal and (columns > space[0] or lines > space[1]):
            # Drawn in place, a frame must fit the screen: taller, or wider
            # (its lines wrapping), it would scroll.
            within = request.replace(width=min(columns, space[0]), height=min(lines, space[1]))
            fitting = fit(picture, within, space, animated, cell)
        return fitting

    def _told_cell(self) -> tuple[int, int] | None:
        # Half blocks keep a picture's shape on the cells the terminal
        # told; on cells guessed, they are drawn as square as always.
        graphics = self.graphics
        return graphics.cell if graphics.cell_told else None

    def _pixel_fitting(self, picture: Image.Image | Layout, animated: bool) -> Fitting:
        # The terminal less the prompt's line and the title's, in cells of
        # the terminal's size in pixels.
        layout = Layout.of(picture)
        request = self.showing.request
        space = self._space()
        from ..protocols.sizes import pixel_fit

        graphics = self.graphics
        fitted = pixel_fit(layout.upright, request, space, graphics.cell,
                           terminal=space if self.terminal.is_terminal else None, largest=graphics.largest)  # fmt: skip
        return Fitting(layout, fitted.pixels, request, animated)

    def _placement(self, path: str, width: int) -> tuple[bytes, int]:
        """Where a picture `width` cells wide sits: the title above it, and
        the spaces before each line, the title's too."""
        showing = self.showing
        if not (showing.center or showing.title):
            return b"", 0
        columns = terminal_size()[0]
        spaces = (columns - width) // 2 if showing.center else 0
        title = indented(_title(path, max(width, columns - spaces)), spaces) if showing.title else b""
        return title, max(0, spaces)

    def _shaped(self, path: str, data: bytes, width: int) -> bytes:
        above, spaces = self._placement(path, width)
        return above + indented(data, spaces)

    def show(self, path: str) -> None:
        """Draws one picture, or plays it when it is an animation or a video."""
        showing = self.showing
        opened = open_media(path, self.stdin, showing.start, showing.request.options.resample)
        if not isinstance(opened, Image.Image):
            with opened:
                self._play(path, opened)
            return
        with_viewer_gifs(opened)
        if not is_animation(opened):
            self._draw(path, opened, self._fitting_for(opened, False))
            return
        from ..input.animation import AnimationFrames

        self._play(path, AnimationFrames(opened, showing.start))

    def _play(self, path: str, source: FrameSource) -> None:
        """Plays an animation or a video; its first frame alone where asked."""
        showing = self.showing
        if showing.still:
            first = next(source.moments())
            fitting = self._fitting_for(source.layout, False)
            self._draw(path, first.decode(fitting), fitting)
            return
        from ..motion.pace import Speed
        from ..motion.playback import Player

        screen = self._screen(path, animated=True)
        player = Player(self.terminal, source, lambda: self._fitting_for(source.layout, True), screen,
                        showing.speed or Speed())  # fmt: skip
        player.play(showing.rounds)

    @property
    def draws_pixels(self) -> bool:
        """Whether pictures are drawn with their own pixels, not half blocks."""
        return self.graphics.protocol != "half"

    def _fitting_for(self, picture: Image.Image | Layout, animated: bool) -> Fitting:
        return self._pixel_fitting(picture, animated) if self.draws_pixels else self._fitting(picture, animated)

    def _screen(self, path: str, animated: bool) -> Screen:
        """The screen that pictures are drawn on: the terminal's picture
        protocol, or half blocks."""
        showing = self.showing
        if self.draws_pixels:
            from ..screens.pixels import PixelScreen

            title = _title(path, terminal_size()[0]) if showing.title else b""
            return PixelScreen(self.terminal, self.graphics, showing.request.options.background, title,
                               showing.center, animated,
                               lambda message: self.notice(f"{shown_path(path)}: {message}"))  # fmt: skip
        from ..screens.half_blocks import HalfBlockScreen, Placement

        system = showing.request.color_system
        return HalfBlockScreen(self.terminal, system, lambda width: Placement(*self._placement(path, width)))

    def _draw(self, path: str, picture: Image.Image, fitting: Fitting) -> None:
        if self.draws_pixels:
            screen = self._screen(path, animated=False)
            screen.draw(screen.encode(fitting, picture), afresh=False)
            return
        prepared = fitting.coloured(picture)
        self.terminal.write(self._shaped(path, ansi_bytes(prepared, self.showing.request.color_system), prepared.width))

    def grid(self, paths: list[str], columns: int, rows: int | None, report: ReportError) -> int:
        """Draws the pictures side by side, `columns` to a row, each fitted to
        its share of the terminal (of `rows` rows on the screen, else boxes
        half as tall as wide), the first frame of animations and videos;
        returns the exit status of the pictures that could not be drawn."""
        showing = self.showing
        request = showing.request
        terminal_columns, terminal_lines = terminal_size()
        # No more to a row than fit the terminal, a cell each and a column
        # between them: a wider row would wrap.
        columns = min(columns, (terminal_columns + 1) // 2)
        box_width = max(1, (terminal_columns - (columns - 1)) // columns)
        box_lines = max(1, (terminal_lines - 1) // rows - showing.title) if rows else max(1, box_width // 2)
        status = 0
        for start in range(0, len(paths), columns):
            boxes: list[list[bytes]] = []
            failed: list[tuple[str, BaseException]] = []
            for path in paths[start : start + columns]:
                lines: list[bytes] = []
                shown = True
                try:
                    media = open_media(path, self.stdin, resample=request.options.resample)
                    picture = with_viewer_gifs(still_picture(media))
                    # A size asked for holds within the box, so that rows do not wrap.
                    within = request.replace(width=min(request.width, box_width) if request.width else None,
                                             height=min(request.height, box_lines) if request.height else None)  # fmt: skip
                    prepared = fit(picture, within, (box_width, box_lines), cell=self._told_cell()).coloured(picture)
                    drawn = ansi_bytes(prepared, request.color_system).split(b"\n")[:-1]
                    pad = box_width - prepared.width
                    lines = [line + b" " * pad for line in drawn]
                except (PictureError, MemoryError) as error:
                    failed.append((path, error))
                    shown = False
                if showing.title:
                    lines.insert(0, _box_title(path, box_width, shown))
                boxes.append(lines)
            height = max(len(lines) for lines in boxes)
            blank = b" " * box_width
            rows_out = [b" ".join(box[i] if i < len(box) else blank for box in boxes).rstrip(b" ") + b"\n"
                        for i in range(height)]  # fmt: skip
            self.terminal.write(b"".join(rows_out))
            # Below the row, not between its lines.
            for path, refusal in failed:
                status = report(path, refusal)
        return status


class ReportError:
    """Reports a picture that could not be shown, in one line; returns the
    exit status it calls for, or raises what is not about the picture."""

    def __init__(self, prog: str, stderr: IO[str] | None) -> None:
        self.prog = prog
        self.stderr = stderr

    def __call__(self, path: str, error: BaseException) -> int:
        if isinstance(error, PictureError):
            message = str(error)
        elif isinstance(error, MemoryError):
            message = f"{shown_path(path)}: not enough memory to show the picture"
        else:
            raise error
        self.notice(message)
        return 1

    def notice(self, message: str) -> None:
        """Tells `message`, one line, on the error stream."""
        if self.stderr is not None:
            print(f"{self.prog}: {message}", file=self.stderr, flush=True)
