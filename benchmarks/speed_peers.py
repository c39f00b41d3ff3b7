"""Speed beside the peers, in process: from a decoded photo to the bytes
written, resize included, at 200×60 and 400×120 cells; then the Rich
renderable against Rich's own floor.

    .venv/bin/python benchmarks/speed_peers.py [--quick]

Part one, truecolor half blocks, contenders interleaved round by round:
- zorvane direct: the viewer's path (zorvane_adapter.direct_bytes);
- term-image: BlockImage sized in cells, formatted to text, encoded;
- chafa.py: a libchafa canvas of upper/lower half blocks, truecolor, fed
  the decoded RGB pixels (libchafa resizes; it runs on all processors);
- NumPy baseline: Pillow's resize as zorvane's, then numpy_halfblocks.encode,
  the ratios' denominator.

Part two, a Rich console writing to io.StringIO, truecolor:
- Picture: the renderable printed; warm is the same object printed again,
  cold a new one from the decoded photo with zorvane's and Rich's caches
  emptied first (so cold includes the resize and palette work);
- floor: the very Segments that Picture yields, captured beforehand, printed
  by the same console; warm again, or cold with fresh Style objects;
- rich-pixels: Pixels.from_image() at the size (its own NEAREST resize) and
  printed, cold with Rich's caches emptied; warm prints the same object again.
"""

from __future__ import annotations

import argparse
import ctypes
import functools
import io
import os
import platform
import statistics
import sys
import time
import warnings
from collections.abc import Callable, Mapping

import numpy as np
from PIL import Image
from rich.console import Console
from rich.segment import Segments

import numpy_halfblocks
import rich_caches
import zorvane_adapter
from ansi_grid import parse
from pictures import crop_to_shape, photo_path

SIZES = [(200, 60), (400, 120)]
PHOTO = "motorcycle_left.png"

ToBytes = Callable[[Image.Image, int, int], bytes]


def term_image_bytes() -> ToBytes:
    warnings.filterwarnings("ignore", message=".*not running within a terminal")
    import term_image
    from term_image.image import BlockImage

    term_image.disable_queries()

    def run(picture: Image.Image, cols: int, lines: int) -> bytes:
        image = BlockImage(picture)
        image.set_size(width=cols)
        return format(image, "1.1").encode()

    return run


def chafa_bytes() -> ToBytes:
    from chafa import Canvas, CanvasConfig, CanvasMode, PixelMode, PixelType, SymbolMap, SymbolTags
    from chafa.term_db import TermDb

    term_info = TermDb().get_fallback_info()
    symbols = SymbolMap()
    symbols.add_by_tags(SymbolTags.CHAFA_SYMBOL_TAG_VHALF)

    def run(picture: Image.Image, cols: int, lines: int) -> bytes:
        config = CanvasConfig()
        config.width, config.height = cols, lines
        config.pixel_mode = PixelMode.CHAFA_PIXEL_MODE_SYMBOLS
        config.canvas_mode = CanvasMode.CHAFA_CANVAS_MODE_TRUECOLOR
        config.set_symbol_map(symbols)
        canvas = Canvas(config)
        rgb = picture.convert("RGB")
        pixels = bytearray(rgb.tobytes())
        buffer = (ctypes.c_uint8 * len(pixels)).from_buffer(pixels)
        canvas.draw_all_pixels(PixelType.CHAFA_PIXEL_RGB8, buffer, rgb.width, rgb.height, 3 * rgb.width)
        output: bytes = canvas.print(term_info)
        return output

    return run


def numpy_baseline(picture: Image.Image, cols: int, lines: int) -> bytes:
    return numpy_halfblocks.picture_bytes(picture, cols, lines)


def to_bytes_contenders() -> dict[str, ToBytes]:
    return {
        "zorvane direct": zorvane_adapter.direct_bytes,
        "term-image": term_image_bytes(),
        "chafa.py": chafa_bytes(),
        "NumPy baseline": numpy_baseline,
    }


def check_output(name: str, data: bytes, cols: int, lines: int) -> None:
    grid = parse(data.decode())
    if grid.cells != (cols, lines) or not grid.painted.all():
        raise SystemExit(f"{name} drew {grid.cells} cells (painted: {grid.painted.mean():.0%}), not {(cols, lines)}")


def interleaved(runs: Mapping[str, Callable[[], object]], budget_s: float, min_rounds: int, max_rounds: int) -> dict[str, float]:
    """Median seconds per contender; each round runs every contender once,
    so a slow patch of the machine falls on all of them."""
    samples: dict[str, list[float]] = {name: [] for name in runs}
    for run in runs.values():
        run()  # warm-up: imports, tables, first allocations
    started = time.perf_counter()
    for round_ in range(max_rounds):
        if round_ >= min_rounds and time.perf_counter() - started > budget_s:
            break
        for name, run in runs.items():
            t0 = time.perf_counter()
            run()
            samples[name].append(time.perf_counter() - t0)
    return {name: statistics.median(values) for name, values in samples.items()}


def to_bytes_rows(photo: Image.Image, budget_s: float, min_rounds: int, max_rounds: int) -> list[str]:
    contenders = to_bytes_contenders()
    rows = []
    for cols, lines in SIZES:
        sizes = {}
        for name, run in contenders.items():
            data = run(photo, cols, lines)
            check_output(name, data, cols, lines)
            sizes[name] = len(data)
        print(f"  image to bytes, {cols}×{lines} ...", file=sys.stderr, flush=True)
        runs = {name: functools.partial(run, photo, cols, lines) for name, run in contenders.items()}
        medians = interleaved(runs, budget_s, min_rounds, max_rounds)
        floor = medians["NumPy baseline"]
        for name, seconds in medians.items():
            rows.append(
                f"| {cols}×{lines} | {name} | {seconds * 1e3:.2f} | {seconds / floor:.1f}× | {sizes[name] / 1024:.0f} KiB |"
            )
    return rows


def rich_console(cols: int) -> tuple[Console, io.StringIO]:
    out = io.StringIO()
    return Console(file=out, force_terminal=True, color_system="truecolor", width=cols, height=10_000), out


def rich_rows(photo: Image.Image, budget_s: float, min_rounds: int, max_rounds: int) -> list[str]:
    from rich_pixels import Pixels

    rows = []
    for cols, lines in SIZES:
        console, out = rich_console(cols)

        def printed(renderable: object) -> None:
            out.seek(0)
            out.truncate()
            console.print(renderable)

        def fresh() -> None:
            zorvane_adapter.clear_caches()
            rich_caches.clear()

        warm_picture = zorvane_adapter.renderable(photo, cols, lines)
        printed(warm_picture)
        warm_segments = Segments(list(console.render(warm_picture)))
        printed(warm_segments)
        warm_pixels = Pixels.from_image(photo, resize=(cols, 2 * lines))
        printed(warm_pixels)

        def cold_picture() -> float:
            fresh()
            t0 = time.perf_counter()
            printed(zorvane_adapter.renderable(photo, cols, lines))
            return time.perf_counter() - t0

        def cold_floor() -> float:
            fresh()
            segments = Segments(list(console.render(zorvane_adapter.renderable(photo, cols, lines))))
            rich_caches.clear()
            t0 = time.perf_counter()
            printed(segments)
            return time.perf_counter() - t0

        def cold_pixels() -> float:
            rich_caches.clear()
            t0 = time.perf_counter()
            printed(Pixels.from_image(photo, resize=(cols, 2 * lines)))
            return time.perf_counter() - t0

        print(f"  Rich, {cols}×{lines} ...", file=sys.stderr, flush=True)
        warm = interleaved(
            {
                "Picture": lambda: printed(warm_picture),
                "floor": lambda: printed(warm_segments),
                "rich-pixels": lambda: printed(warm_pixels),
            },
            budget_s, min_rounds, max_rounds,
        )  # fmt: skip
        # Cold rounds, interleaved, time only the drawing, not the emptying of caches before it.
        cold_runs = {"Picture": cold_picture, "floor": cold_floor, "rich-pixels": cold_pixels}
        cold_samples: dict[str, list[float]] = {name: [] for name in cold_runs}
        for _ in range(max(min_rounds, 9)):
            for name, run in cold_runs.items():
                cold_samples[name].append(run())
        cold = {name: statistics.median(samples) for name, samples in cold_samples.items()}
        for label, medians in (("warm", warm), ("cold", cold)):
            floor = medians["floor"]
            rows.append(
                f"| {cols}×{lines} | {label} | {medians['Picture'] * 1e3:.2f} | {floor * 1e3:.2f} "
                f"| {medians['Picture'] / floor:.1f}× | {medians['rich-pixels'] * 1e3:.2f} "
                f"| {medians['rich-pixels'] / floor:.1f}× |"
            )
    return rows


def main() -> None:
    parser = argparse.ArgumentParser(prog="speed_peers.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="a smoke run: few rounds")
    arguments = parser.parse_args()
    budget, min_rounds, max_rounds = (0.3, 3, 5) if arguments.quick else (3.0, 15, 400)

    with Image.open(photo_path(PHOTO)) as opened:
        photo = crop_to_shape(opened.convert("RGB"))
    bytes_rows = to_bytes_rows(photo, budget, min_rounds, max_rounds)
    rich_table = rich_rows(photo, budget, min_rounds, max_rounds)

    print()
    print(
        f"## Speed beside the peers (median ms; {platform.python_implementation()} {platform.python_version()}, "
        f"{os.cpu_count()} processors; photo: {PHOTO}, {photo.width}×{photo.height}, truecolor)"
    )
    print()
    print("Decoded photo to bytes, resize included:")
    print()
    print("| cells | contender | ms | / NumPy baseline | output |")
    print("|---|---|---|---|---|")
    print("\n".join(bytes_rows))
    print()
    print("Rich console to io.StringIO; floor = printing Picture's own Segments, built beforehand:")
    print()
    print("| cells | caches | Picture | floor | Picture / floor | rich-pixels | rich-pixels / floor |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rich_table))


if __name__ == "__main__":
    main()
