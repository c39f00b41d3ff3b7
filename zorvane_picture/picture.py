"""`Picture`: a picture as a Rich renderable, drawn from the module's cells."""

from __future__ import annotations

from itertools import islice
from operator import itemgetter
from typing import TYPE_CHECKING

import numpy as np
from PIL import Image
from rich.measure import Measurement
from rich.segment import Segment
from rich.style import Style

import zorvane

from .cells import block_and_colours, find_runs
from .prepare import RGB, Prepared, Quantizer, Source, fitted_size, open_picture, parse_colour, prepare_fitted, resize

if TYPE_CHECKING:
    from rich.console import Console, ConsoleOptions, RenderResult

_STYLE_CACHE_LIMIT = 65_536
# Per colour system, cell string -> the Segment of one such cell. A Style
# keeps the codes of the first colour system it is rendered with, so one
# Style (and its Segments) serves one system.
_cells: dict[str | None, dict[str, Segment]] = {}
_NEWLINE = Segment.line()


def _cell_segment(cell: str) -> Segment:
    lower, _, upper = cell.partition(" on ")
    block, front, back = block_and_colours(lower, upper)
    if front is None and back is None:
        return Segment(block)
    return Segment(block, Style(color=front, bgcolor=back))


def _segments_for(system: str | None, cells: set[str]) -> dict[str, Segment]:
    known = _cells.setdefault(system, {})
    missing = cells.difference(known)
    if len(cells) > _STYLE_CACHE_LIMIT:
        # More than the cache holds: made for this picture only.
        return {cell: known.get(cell) or _cell_segment(cell) for cell in cells}
    if len(known) + len(missing) > _STYLE_CACHE_LIMIT:
        # Oldest first, never this picture's own: one shown again soon keeps its styles.
        excess = len(known) + len(missing) - _STYLE_CACHE_LIMIT
        for cell in list(islice((cell for cell in known if cell not in cells), excess)):
            del known[cell]
    for cell in missing:
        known[cell] = _cell_segment(cell)
    return known


def picture_segments(prepared: Prepared, color_system: str | None) -> list[Segment]:
    """The Segments that draw `prepared`: one per run of equal cells, styled
    by the module's cell string, and a line break after each line."""
    cells = zorvane._colour_strings_with_newlines_quibrel(prepared.indices, prepared.palette)
    runs = find_runs(prepared)
    width = prepared.width
    # A run's first cell in the module's list, which has a "\n" after each line.
    positions = (runs.starts + runs.starts // width).tolist()
    run_cells = itemgetter(*positions)(cells) if len(positions) > 1 else (cells[positions[0]],)
    known = _segments_for(color_system, set(run_cells))
    segments = list(itemgetter(*run_cells)(known)) if len(run_cells) > 1 else [known[run_cells[0]]]
    # Most runs of a photo are one cell long; the others get a Segment of their own.
    lengths = runs.lengths
    for i in np.flatnonzero(lengths > 1).tolist():
        one = segments[i]
        segments[i] = Segment(one.text * int(lengths[i]), one.style)
    out: list[Segment] = []
    start = 0
    for count in runs.line_runs.tolist():
        out += segments[start : start + count]
        out.append(_NEWLINE)
        start += count
    return out


class Picture:
    """A picture as a Rich renderable: print it, put it in a Table or Panel,
    or make it the content of a Textual `Static`.

    `source` is what prepare() takes, or a `Prepared` picture, which is drawn
    at its own size. Otherwise the picture is fitted when it is rendered: to
    `width` cells and `height` lines when given, else within the space Rich
    offers (the console's width, and its height less a line).
    """

    def __init__(
        self,
        source: Prepared | Source,
        width: int | None = None,
        height: int | None = None,
        *,
        colors: int = 256,
        quantizer: Quantizer = "fastoctree",
        dither: bool = False,
        background: RGB | str | None = None,
    ) -> None:
        self._prepared: Prepared | None = source if isinstance(source, Prepared) else None
        self._picture: Image.Image | None = None if self._prepared else open_picture(source)  # type: ignore[arg-type]
        if not 1 <= colors <= 256:
            raise ValueError(f"colors must be between 1 and 256, not {colors}")
        self.width, self.height = width, height
        self._options = dict(
            colors=colors,
            quantizer=quantizer,
            dither=dither,
            background=parse_colour(background) if isinstance(background, str) else background,
        )
        self._fitted: dict[tuple[int, int], Prepared] = {}

    def _size(self, options: ConsoleOptions, console: Console) -> tuple[int, int]:
        assert self._picture is not None
        width, height = self.width, self.height
        if width is None and height is None:
            width = options.max_width
            height = options.height or max(1, console.height - 1)
        return fitted_size(self._picture.size, width, height)

    def prepared(self, console: Console, options: ConsoleOptions) -> Prepared:
        """The picture fitted to what `options` offer, made once per size."""
        if self._prepared is not None:
            return self._prepared
        size = self._size(options, console)
        fitted = self._fitted.get(size)
        if fitted is None:
            assert self._picture is not None
            fitted = prepare_fitted(resize(self._picture, size), **self._options)  # type: ignore[arg-type]
            self._fitted = {size: fitted}  # only the latest size is kept
        return fitted

    def __rich_measure__(self, console: Console, options: ConsoleOptions) -> Measurement:
        width = self._prepared.width if self._prepared is not None else self._size(options, console)[0]
        return Measurement(width, width)

    def __rich_console__(self, console: Console, options: ConsoleOptions) -> RenderResult:
        return picture_segments(self.prepared(console, options), console.color_system)
