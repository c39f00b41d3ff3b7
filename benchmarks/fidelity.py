"""Fidelity: how close each tool's half-block picture comes to the source.

    .venv/bin/python benchmarks/fidelity.py [--json PATH] [--size 200x60] [--tools zorvane,chafa]

Each tool draws each test picture (pictures.py) at the size in cells; its
output is read back into pixels (ansi_grid.py, two per cell) and compared
with the source resized by Pillow's LANCZOS to that same pixel grid.
Fidelity is the mean and 95th percentile of CIEDE2000 over the pixels that
are opaque in the resized source (alpha >= 128). A picture drawn in a
palette is judged as it is seen, though: the eye blends neighbouring
pixels, so a dithered picture looks right where every pixel is wrong, and a
flat one looks posterised where each pixel is as near as it can be. The
"seen" figures are S-CIELAB's (scielab.py): the output drawn as a screen
draws it, CELL_WIDTH × CELL_HEIGHT pixels a cell, and the source resized to
that screen, both filtered as the eye filters them at 5 and at 10 cells per
degree, then the mean CIEDE2000 over the source's opaque screen pixels. The
older "blurred grid" figure, a Gaussian of one pixel in linear light on the
half-block grid itself, is kept beside them; it counts every pixel's
neighbours as the eye's and so overrates a dither's fine pattern.
Transparency is scored apart: the share of pixels left to the terminal that
should be painted, or painted that should be left.

    --set bench   the pictures the project's choices were made on (default)
    --set fresh   pictures nothing here was tuned on (pictures.fresh_pictures)
"""

from __future__ import annotations

import argparse
import datetime
import json
import platform
import sys
import tempfile
import time
from dataclasses import asdict, dataclass, field
from pathlib import Path

import numpy as np
from PIL import Image

from ansi_grid import DEFAULT_BACKGROUND, Grid, parse
from zorvane_picture.colour.difference import ciede2000, srgb_to_lab
from fidelity_tools import Contender, contenders
from pictures import BenchPicture, bench_pictures, fresh_pictures
from scielab import CELL_HEIGHT, CELL_WIDTH, screen_pixels, seen_on_screen

ALPHA_THRESHOLD = 128
# How far the screen is seen from, in cells per degree of the visual field:
# 5 is an 8-pixel cell at 96 dpi from 60 cm; 10 twice as far or as dense.
CELLS_PER_DEGREE = (5, 10)


@dataclass
class Score:
    tool: str
    mode: str
    picture: str
    kind: str
    cells: tuple[int, int] = (0, 0)
    mean: float = float("nan")
    p95: float = float("nan")
    seen_5: float = float("nan")  # S-CIELAB at 5 cells per degree
    seen_10: float = float("nan")
    blurred_grid: float = float("nan")
    unpainted_opaque: float = 0.0  # share of all pixels
    painted_transparent: float = 0.0
    other_symbols: dict[str, int] = field(default_factory=dict)
    unknown_sequences: dict[str, int] = field(default_factory=dict)
    ragged_lines: bool = False
    seconds: float = 0.0
    error: str | None = None


def _linear(rgb: np.ndarray) -> np.ndarray:
    c = rgb.astype(np.float64) / 255
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def _srgb(linear: np.ndarray) -> np.ndarray:
    c = np.clip(linear, 0, 1)
    return 255 * np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1 / 2.4) - 0.055)


_GAUSSIAN = np.exp(-0.5 * np.arange(-3, 4) ** 2)
_GAUSSIAN /= _GAUSSIAN.sum()


def grid_blur(rgb: np.ndarray) -> np.ndarray:
    """(rows, cols, 3) sRGB blurred by a Gaussian of one pixel in linear
    light, edges mirrored: roughly what the eye makes of neighbouring pixels."""
    light = _linear(rgb)
    for axis in (0, 1):
        pad = [(3, 3) if a == axis else (0, 0) for a in range(3)]
        padded = np.pad(light, pad, mode="reflect" if light.shape[axis] > 3 else "edge")
        light = sum(
            weight * np.take(padded, range(i, i + light.shape[axis]), axis=axis) for i, weight in enumerate(_GAUSSIAN)
        )
    return _srgb(light)


@dataclass(frozen=True)
class ScreenSource:
    """A picture resized to a screen of `cells`, as the eye sees it at each
    of CELLS_PER_DEGREE: made once, and every tool's screen compared with it."""

    cells: tuple[int, int]
    opaque: np.ndarray
    seen: list[np.ndarray]


def screen_source(source: Image.Image, cells: tuple[int, int]) -> ScreenSource:
    columns, lines = cells
    size = (columns * CELL_WIDTH, lines * CELL_HEIGHT)
    reference = np.asarray(source.convert("RGBA").resize(size, Image.Resampling.LANCZOS))
    opaque = reference[..., 3] >= ALPHA_THRESHOLD
    # Where the source is transparent the screen shows the terminal's ground.
    ground = np.where(opaque[..., None], reference[..., :3], np.array(DEFAULT_BACKGROUND, np.uint8))
    return ScreenSource(cells, opaque, [seen_on_screen(ground, cells) for cells in CELLS_PER_DEGREE])


def seen_means(grid: Grid, source: ScreenSource) -> list[float]:
    """Mean S-CIELAB CIEDE2000 of the grid drawn on a screen against the
    source on that screen, over its opaque pixels, at each of CELLS_PER_DEGREE."""
    if not source.opaque.any():
        return [float("nan")] * len(CELLS_PER_DEGREE)
    shown = screen_pixels(np.where(grid.painted[..., None], grid.rgb, np.array(DEFAULT_BACKGROUND, np.uint8)))
    return [
        float(ciede2000(seen, seen_on_screen(shown, cells)[source.opaque]).mean())
        for seen, cells in zip((seen[source.opaque] for seen in source.seen), CELLS_PER_DEGREE)
    ]


def score(grid: Grid, source: Image.Image, into: Score, screens: dict[tuple[int, int], ScreenSource]) -> None:
    """Fills `into` with the figures of `grid` against `source`; `screens`
    keeps the source's screens by size for the next tool."""
    columns, rows = grid.rgb.shape[1], grid.rgb.shape[0]
    reference = np.asarray(source.convert("RGBA").resize((columns, rows), Image.Resampling.LANCZOS))
    opaque = reference[..., 3] >= ALPHA_THRESHOLD
    difference = ciede2000(srgb_to_lab(reference[..., :3][opaque]), srgb_to_lab(grid.rgb[opaque]))
    into.cells = grid.cells
    into.mean = float(difference.mean()) if difference.size else float("nan")
    into.p95 = float(np.percentile(difference, 95)) if difference.size else float("nan")
    # Seen: where the source is transparent both show the terminal's ground.
    ground = np.where(opaque[..., None], reference[..., :3], np.array(DEFAULT_BACKGROUND, np.uint8))
    shown = np.where(grid.painted[..., None], grid.rgb, np.array(DEFAULT_BACKGROUND, np.uint8))
    blurred = ciede2000(srgb_to_lab(grid_blur(ground)[opaque]), srgb_to_lab(grid_blur(shown)[opaque]))
    into.blurred_grid = float(blurred.mean()) if blurred.size else float("nan")
    if grid.cells not in screens:
        screens[grid.cells] = screen_source(source, grid.cells)
    into.seen_5, into.seen_10 = seen_means(grid, screens[grid.cells])
    into.unpainted_opaque = float(np.mean(opaque & ~grid.painted))
    into.painted_transparent = float(np.mean(~opaque & grid.painted))
    into.other_symbols = dict(grid.other_symbols)
    into.unknown_sequences = dict(grid.unknown_sequences)
    into.ragged_lines = grid.ragged_lines


def measure(
    contender: Contender, picture: BenchPicture, file: Path, cols: int, lines: int,
    screens: dict[tuple[int, int], ScreenSource],
) -> Score:  # fmt: skip
    result = Score(contender.tool, contender.mode, picture.name, picture.kind)
    started = time.perf_counter()
    try:
        text = contender.draw(file, picture.image, cols, lines)
        result.seconds = time.perf_counter() - started
        score(parse(text), picture.image, result, screens)
    except Exception as error:  # one tool's failure must not hide the others' figures
        result.error = f"{type(error).__name__}: {error}"
    return result


def _cell(value: float) -> str:
    return "—" if np.isnan(value) else f"{value:.2f}"


def summary_table(scores: list[Score], order: list[tuple[str, str]], notes: dict[tuple[str, str], str]) -> str:
    rows = [
        "| tool | mode | seen ΔE00, 5 cells/° | seen, 10 cells/° | blurred grid | mean ΔE00 | mean p95 "
        "| p95 hue gradient | p95 sky ramp | worst picture (mean) | soft shape: alpha wrong | how |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for key in order:
        mine = [s for s in scores if (s.tool, s.mode) == key and s.error is None]
        if not mine:
            rows.append(f"| {key[0]} | {key[1]} | failed | | | | | | | | | {notes[key]} |")
            continue
        by_name = {s.picture: s for s in mine}
        worst = max(mine, key=lambda s: s.mean)
        shape = by_name.get("soft shape")
        alpha = f"{100 * (shape.unpainted_opaque + shape.painted_transparent):.1f} %" if shape else "—"
        rows.append(
            f"| {key[0]} | {key[1]} | {_cell(float(np.mean([s.seen_5 for s in mine])))} "
            f"| {_cell(float(np.mean([s.seen_10 for s in mine])))} "
            f"| {_cell(float(np.mean([s.blurred_grid for s in mine])))} "
            f"| {_cell(float(np.mean([s.mean for s in mine])))} "
            f"| {_cell(float(np.mean([s.p95 for s in mine])))} "
            f"| {_cell(by_name['hue gradient'].p95 if 'hue gradient' in by_name else float('nan'))} "
            f"| {_cell(by_name['sky ramp'].p95 if 'sky ramp' in by_name else float('nan'))} "
            f"| {worst.picture} ({worst.mean:.2f}) | {alpha} | {notes[key]} |"
        )
    return "\n".join(rows)


def picture_table(scores: list[Score], order: list[tuple[str, str]], names: list[str], figure: str) -> str:
    rows = ["| tool | mode | " + " | ".join(names) + " |", "|---|---|" + "---|" * len(names)]
    for key in order:
        by_name = {s.picture: s for s in scores if (s.tool, s.mode) == key}
        cells = [_cell(getattr(by_name[n], figure)) if n in by_name and by_name[n].error is None else "err"
                 for n in names]  # fmt: skip
        rows.append(f"| {key[0]} | {key[1]} | " + " | ".join(cells) + " |")
    return "\n".join(rows)


def oddities(scores: list[Score]) -> list[str]:
    found = []
    for s in scores:
        where = f"{s.tool} {s.mode}, {s.picture}"
        if s.error:
            found.append(f"{where}: {s.error}")
        if s.other_symbols:
            found.append(f"{where}: symbols other than half blocks {s.other_symbols}")
        if s.unknown_sequences:
            found.append(f"{where}: escape sequences not understood {s.unknown_sequences}")
        if s.ragged_lines:
            found.append(f"{where}: lines of unequal length")
    return found


def parse_size(text: str) -> tuple[int, int]:
    cols, _, lines = text.partition("x")
    return int(cols), int(lines)


def main() -> None:
    parser = argparse.ArgumentParser(prog="fidelity.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--json", type=Path, help="also write every score here")
    parser.add_argument("--size", type=parse_size, default=(200, 60), help="COLSxLINES (default 200x60)")
    parser.add_argument("--tools", help="comma-separated tool names to run (default: all)")
    parser.add_argument("--modes", help="comma-separated modes to run (default: all)")
    parser.add_argument("--set", choices=("bench", "fresh"), default="bench", help="which pictures (default: bench)")
    arguments = parser.parse_args()
    cols, lines = arguments.size

    pictures = bench_pictures() if arguments.set == "bench" else fresh_pictures()
    chosen = contenders()
    if arguments.tools:
        wanted = set(arguments.tools.split(","))
        chosen = [c for c in chosen if c.tool in wanted]
    if arguments.modes:
        modes = set(arguments.modes.split(","))
        chosen = [c for c in chosen if c.mode in modes]
    scores: list[Score] = []
    with tempfile.TemporaryDirectory(prefix="zorvane-fidelity-") as folder:
        files = {}
        for picture in pictures:
            files[picture.name] = Path(folder) / (picture.name.replace(" ", "-") + ".png")
            picture.image.save(files[picture.name])
        # Picture by picture, so that each source's screens are made once.
        for picture in pictures:
            print(f"  {picture.name} ...", end="", file=sys.stderr, flush=True)
            started = time.perf_counter()
            screens: dict[tuple[int, int], ScreenSource] = {}
            for contender in chosen:
                scores.append(measure(contender, picture, files[picture.name], cols, lines, screens))
            print(f" {time.perf_counter() - started:.1f} s", file=sys.stderr)

    order = [(c.tool, c.mode) for c in chosen]
    notes = {(c.tool, c.mode): c.how for c in chosen}
    print()
    print(f"## Fidelity, {arguments.set} pictures, at {cols}×{lines} cells ({cols}×{2 * lines} pixels), "
          "CIEDE2000 over opaque pixels")
    print()
    print(summary_table(scores, order, notes))
    print()
    for figure, title in (
        ("seen_5", "Seen ΔE00 (S-CIELAB, 5 cells per degree)"),
        ("blurred_grid", "Blurred-grid ΔE00 (after a one-pixel blur)"),
        ("mean", "Mean ΔE00"),
    ):
        print(f"{title} per picture:")
        print()
        print(picture_table(scores, order, [p.name for p in pictures], figure))
        print()
    found = oddities(scores)
    if found:
        print()
        print("Noted while reading the outputs:")
        for line in found:
            print(f"- {line}")
    if arguments.json:
        arguments.json.parent.mkdir(parents=True, exist_ok=True)
        document = {
            "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
            "python": platform.python_version(),
            "cells": [cols, lines],
            "pictures": [{"name": p.name, "kind": p.kind, "size": list(p.image.size)} for p in pictures],
            "tools": [{"tool": c.tool, "mode": c.mode, "how": c.how} for c in chosen],
            "scores": [asdict(s) for s in scores],
        }
        arguments.json.write_text(json.dumps(document, indent=1, ensure_ascii=False))
        print(f"\n(scores written to {arguments.json})", file=sys.stderr)


if __name__ == "__main__":
    main()
