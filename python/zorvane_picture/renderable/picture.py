"""`Picture`: a picture as a Rich renderable.

One Segment per run of equal cells. Each distinct cell (a pair of colour
keys) gets one Style, made from Rich `Color`s without parsing any text, kept
in a bounded cache per colour system: a Rich Style keeps the codes of the
first colour system it is rendered in, so one Style serves one system.
"""

from __future__ import annotations

import io
import os
import threading
from collections.abc import Callable
from functools import partial
from itertools import repeat
from operator import itemgetter
from typing import TYPE_CHECKING, Any, TypeVar, Unpack

import numpy as np
from rich.color import Color, ColorType
from rich.color_triplet import ColorTriplet
from rich.measure import Measurement
from rich.segment import ControlType, Segment
from rich.style import Style

from .. import engine
from ..cells.blocks import Keys, pair_colours
from ..cells.prepared import Prepared, hex_texts, rgb_of
from ..engine import BLOCKS, TRANSPARENT_KEY
from ..input.media import opened
from ..input.source import Source, reusable
from ..options import ColorSystem, PictureKeywords, Protocol, color_system_of, default_protocol, spelled_out
from ..pipeline.fitting import Fitting, Layout, fit, fitted
from ..protocols.pixel_picture import PixelPicture
from ..request import Request
from ..terminal.sequences import RESTORE_CURSOR, SAVE_CURSOR, cursor_forward, cursor_up_in_column

if TYPE_CHECKING:
    from rich.console import Console, ConsoleOptions, RenderResult

    from ..terminal.detect import Graphics

# The protocols, and what tells which one a terminal speaks, are loaded
# only for a console that writes to a terminal: a picture printed to a file
# or captured is drawn in half blocks without them.

_STYLE_CACHE_LIMIT = 65_536
# Per colour system of the console and of the keys, the pair number of a
# cell -> the Segment of one such cell, and _LINE_END -> a line break.
# Shared by every Picture, so pictures drawn from several threads take
# turns with it: reading it while another thread trims it would lose cells.
_cells: dict[tuple[ColorSystem | None, ColorSystem], dict[int, Segment]] = {}
_cells_lock = threading.Lock()
_LINE_END = engine.LINE_END
T = TypeVar("T")


# Named tuples made from a ready tuple in C, as their _make() does, without
# a Python call per colour: this needs their fields in the order Rich has
# them today. Should Rich ever change them, the constructors are used.
RICH_FIELDS: dict[Any, tuple[str, ...]] = {
    ColorTriplet: ("red", "green", "blue"),
    Color: ("name", "type", "number", "triplet"),
    Segment: ("text", "style", "control"),
}


def _from_parts(kind: type[T], parts: tuple[Any, ...]) -> T:
    return kind(*parts)


_made_in_c = all(kind._fields == fields for kind, fields in RICH_FIELDS.items())
_make: Callable[..., Any] = tuple.__new__ if _made_in_c else _from_parts
_triplet = partial(_make, ColorTriplet)
_colour = partial(_make, Color)
_segment = partial(_make, Segment)


def _colours(keys: Keys, system: ColorSystem) -> list[Color | None]:
    # One Color per distinct key, made straight from its parts: Rich's
    # from_rgb() formats each name on its own, which a photo's tens of
    # thousands of colours cannot afford.
    if system == "truecolor":
        red, green, blue = (channel.tolist() for channel in np.moveaxis(rgb_of(keys), -1, 0))
        triplets = map(_triplet, zip(red, green, blue))
        made: list[Color | None] = list(
            map(_colour, zip(hex_texts(keys), repeat(ColorType.TRUECOLOR), repeat(None), triplets))
        )
    else:
        made = [Color.from_ansi(key) for key in np.minimum(keys, 255).tolist()]
    if len(keys) and keys[-1] == TRANSPARENT_KEY:
        made[-1] = None  # np.unique sorts it last: above every colour
    return made


def _new_segments(pairs: list[int], system: ColorSystem) -> dict[int, Segment]:
    numbers = np.array(pairs, np.int64)
    kind, foreground, background = pair_colours(numbers)
    distinct, which = np.unique(np.concatenate([foreground, background]), return_inverse=True)
    colours = _colours(distinct, system)
    fronts = itemgetter(*which[: len(pairs)].tolist())(colours)
    behinds = itemgetter(*which[len(pairs) :].tolist())(colours)
    blocks = itemgetter(*kind.tolist())(BLOCKS)
    if len(pairs) == 1:
        fronts, behinds, blocks = (fronts,), (behinds,), (blocks,)
    # A cell with no colour gets a null Style, which Rich prints as bare text.
    styles = map(Style.from_color, fronts, behinds)
    return dict(zip(pairs, map(_segment, zip(blocks, styles, repeat(None)))))


def _segments_for(pairs: list[int], system: ColorSystem, console_system: ColorSystem | None) -> dict[int, Segment]:
    known = _cells.setdefault((console_system, system), {_LINE_END: Segment.line()})
    wanted = set(pairs)
    missing = wanted.difference(known)
    if len(wanted) >= _STYLE_CACHE_LIMIT:
        # More than the cache holds: made for this picture only.
        return {**known, **_new_segments(list(missing), system)}
    excess = len(known) + len(missing) - _STYLE_CACHE_LIMIT
    if excess > 0:
        # Oldest first, never this picture's own: one shown again soon keeps its styles.
        for pair in [pair for pair in known if pair not in wanted and pair != _LINE_END][:excess]:
            del known[pair]
    known.update(_new_segments(list(missing), system))
    return known


def picture_segments(prepared: Prepared, color_system: str | None) -> list[Segment]:
    """The Segments that draw `prepared` on a console with `color_system`
    (Rich's name, or None for no colours): one per run of equal cells, and
    a line break after each line."""
    console_system = None if color_system is None else color_system_of(color_system)
    if console_system is not None:
        prepared = prepared.for_system(console_system)
    # The pair of each run, with a line end after each line's last run.
    wanted, long_runs = engine.runs(prepared.key_view)
    with _cells_lock:
        known = _cells.get((console_system, prepared.color_system), {})
        try:
            segments = list(itemgetter(*wanted)(known))
        except KeyError:
            known = _segments_for(wanted, prepared.color_system, console_system)
            segments = list(itemgetter(*wanted)(known))
    # Most runs of a photo are one cell long; the others get a Segment of their own.
    for place, length in zip(long_runs[::2], long_runs[1::2]):
        one = segments[place]
        segments[place] = Segment(one.text * length, one.style)
    return segments


def _terminal_of(console: Console) -> int | None:
    """The descriptor of the terminal a console writes to: none for a file,
    a capture, Jupyter, or Textual (whose console writes nowhere)."""
    if console.is_jupyter or not console.is_terminal:
        return None
    try:
        fd = console.file.fileno()
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None
    return fd if os.isatty(fd) else None


# Marks a Segment as a control sequence: Rich measures it as no cells and
# writes it only to a terminal.
_CONTROL = [(ControlType.CURSOR_MOVE_TO_COLUMN, 0)]


def pixel_segments(picture: PixelPicture) -> list[Segment]:
    """The Segments of a picture drawn with its own pixels: spaces over its
    cells, so that Rich lays out what is around it, then the picture over
    them once they are all written (text written later over a sixel picture
    would wipe it). The cursor is saved at the start of its last line (no
    line can scroll before it is restored), goes up to the picture's top
    left, and comes back to just past the picture's last cell."""
    width, height = picture.width, picture.height
    blank = Segment(" " * width)
    draw = RESTORE_CURSOR + cursor_up_in_column(height - 1) + picture.data + RESTORE_CURSOR + cursor_forward(width)
    segments = [segment for _ in range(height - 1) for segment in (blank, Segment.line())]
    save = Segment(SAVE_CURSOR.decode("ascii"), None, _CONTROL)
    return [*segments, save, blank, Segment(draw.decode("ascii"), None, _CONTROL), Segment.line()]


class Picture:
    """A picture as a Rich renderable: print it, put it in a Table or Panel,
    or make it the content of a Textual `Static`.

    `source` is what prepare() takes, or a `Prepared` picture, which is drawn
    at its own size. Otherwise the picture is fitted when it is rendered, in
    the console's colour system: to `width` cells and `height` lines when
    given, else within the space Rich offers (the console's width, and its
    height less a line), enlarged to fill it only with `upscale`. The other
    options are prepare()'s.

    A file is opened only while the picture is read, and read again (at
    full quality) whenever it is drawn at a new size; a Pillow image or a
    file handed in is left as it is.

    On a console that writes to a terminal showing pictures, it is drawn
    with its own pixels by the terminal's protocol (`protocol` "auto", the
    default unless ZORVANE_PROTOCOL says otherwise), or by the one named
    ("kitty", "iterm2", "sixel"), over exactly the cells and lines it
    covers in half blocks' place, so that what is around it stays aligned;
    anywhere else (a file, a capture, Jupyter, Textual), and with "half",
    in half blocks. A PixelPicture from prepare(protocol=...) is drawn as
    it is on any terminal.
    """

    @spelled_out(after="height")
    def __init__(
        self,
        source: Prepared | PixelPicture | Source,
        width: int | None = None,
        height: int | None = None,
        *,
        protocol: Protocol | str | None = None,
        **options: Unpack[PictureKeywords],
    ) -> None:
        # Its colour system is the console's, known when it is drawn.
        self._request = Request.of(width, height, protocol=default_protocol() if protocol is None else protocol,
                                   **options)  # fmt: skip
        self._pixel_picture = source if isinstance(source, PixelPicture) else None
        self._prepared: Prepared | None = source if isinstance(source, Prepared) else None
        self._source = None if isinstance(source, (Prepared, PixelPicture)) else reusable(source)
        # What is not a picture is refused here, not when drawn; its size and
        # turn are read while it is open, so that measuring it opens nothing
        # and each size drawn opens it once.
        self._layout: Layout | None = None
        if self._source is not None:
            with opened(self._source) as picture:
                self._layout = Layout.of(picture)
        self._latest: tuple[tuple[tuple[int, int], ColorSystem], Prepared] | None = None
        # The Segments of the latest rendering: a picture redrawn unchanged
        # (a Textual refresh, a second print) costs no more than its list.
        self._drawn: tuple[tuple[Prepared, str | None], list[Segment]] | None = None
        # The latest picture drawn with its own pixels: its size in pixels,
        # the protocol, and its Segments.
        self._drawn_pixels: tuple[tuple[tuple[int, int], Graphics], list[Segment]] | None = None

    def _graphics(self, console: Console) -> Graphics | None:
        """How the console's terminal shows pictures, where it is asked to."""
        if self._request.protocol == "half" or self._prepared is not None:
            return None
        fd = _terminal_of(console)
        if fd is None:
            return None
        from ..terminal.detect import graphics_for

        graphics = graphics_for(self._request.protocol, fd)
        return graphics if graphics.protocol != "half" else None

    def _layout_of(self) -> Layout:
        assert self._layout is not None, "read when the picture was given"
        return self._layout

    def _pixel_size(self, console: Console, options: ConsoleOptions, graphics: Graphics) -> tuple[int, int]:
        from ..protocols.sizes import pixel_fit

        layout = self._layout_of()
        space = self._space(console, options)
        return pixel_fit(layout.upright, self._request, space, graphics.cell,
                         terminal=(console.width, console.height), largest=graphics.largest).pixels  # fmt: skip

    def _pixel_segments(self, console: Console, options: ConsoleOptions, graphics: Graphics) -> list[Segment]:
        key = (self._pixel_size(console, options, graphics), graphics)
        if self._drawn_pixels is None or self._drawn_pixels[0] != key:
            assert self._source is not None
            from ..protocols.images import pixel_picture

            with opened(self._source) as picture:
                drawn = pixel_picture(picture, self._request, graphics, self._space(console, options),
                                      (console.width, console.height))  # fmt: skip
            self._drawn_pixels = (key, pixel_segments(drawn))
        return self._drawn_pixels[1]

    @property
    def width(self) -> int | None:
        """The cells across asked for, or None to fit what Rich offers."""
        return self._request.width

    @property
    def height(self) -> int | None:
        """The lines down asked for, or None to fit what Rich offers."""
        return self._request.height

    @staticmethod
    def _space(console: Console, options: ConsoleOptions) -> tuple[int, int]:
        return options.max_width, options.height or max(1, console.height - 1)

    def _fitting(self, console: Console, options: ConsoleOptions, system: ColorSystem, layout: Layout) -> Fitting:
        request = self._request.replace(color_system=system)
        return fit(layout, request, self._space(console, options))

    def prepared(self, console: Console, options: ConsoleOptions) -> Prepared:
        """The picture fitted to what `options` offer in the console's colour
        system; the latest one is kept for the next rendering."""
        if self._prepared is not None:
            return self._prepared
        assert self._source is not None
        system = color_system_of(console.color_system or "truecolor")
        fitting = self._fitting(console, options, system, self._layout_of())
        key = (fitting.size, system)
        if self._latest is None or self._latest[0] != key:
            with opened(self._source) as picture:
                self._latest = (key, fitting.coloured(picture))
        return self._latest[1]

    def __rich_measure__(self, console: Console, options: ConsoleOptions) -> Measurement:
        graphics = self._graphics(console)
        if self._pixel_picture is not None:
            width = self._pixel_picture.width
        elif graphics is not None:
            from ..protocols.sizes import footprint

            width = footprint(self._pixel_size(console, options, graphics), graphics.cell).columns
        elif self._prepared is not None:
            width = self._prepared.width
        else:
            # From the size alone: nothing is decoded or coloured to learn it.
            width = fitted(self._layout_of(), self._request, self._space(console, options))[0]
        return Measurement(width, width)

    def __rich_console__(self, console: Console, options: ConsoleOptions) -> RenderResult:
        if self._pixel_picture is not None:
            return pixel_segments(self._pixel_picture)
        graphics = self._graphics(console)
        if graphics is not None:
            return self._pixel_segments(console, options, graphics)
        key = (self.prepared(console, options), console.color_system)
        if self._drawn is None or self._drawn[0] != key:
            self._drawn = (key, picture_segments(*key))
        return self._drawn[1]
