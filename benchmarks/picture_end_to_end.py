"""Pictures end to end: from a decoded Pillow image to the bytes written to
the terminal, for zorvane_picture and the pure-Python ways a user has.

    .venv/bin/python benchmarks/picture_end_to_end.py [--quick]

Contenders, side by side in one run (rounds interleave them), truecolor:
- Picture: prepare(), then Picture printed by a Rich console;
- direct: prepare(), then the escape sequences from ansi_bytes();
- plain loop: a half-block loop over the pixels building a Rich Text;
- rich-pixels: Pixels.from_image() printed by a Rich console.
Each picture is drawn at its own size, one cell per pixel pair. Pictures are
generated: "photo" has thousands of colours, "flat" fewer than 50. Output goes
to /dev/null through the file objects a console would write to. Also: the
module called on the prepared picture's indices and palette (every distinct
colour an entry), and an animation's frames per second written into a
pseudo-terminal.
"""

from __future__ import annotations

import argparse
import io
import os
import platform
import statistics
import sys
import subprocess
import time
import tty
from pathlib import Path

import numpy as np
from PIL import Image, ImageDraw
from rich.color import Color
from rich.console import Console
from rich.style import Style
from rich.text import Text
from rich_pixels import Pixels

import zorvane
from zorvane_picture import Picture, prepare
from zorvane_picture.cells.text import ansi_bytes, ansi_text
from zorvane_picture.pipeline.fitting import fit
from zorvane_picture.request import Request

SIZES = [(80, 48), (200, 120), (400, 240)]
BLOCK = "\u2584"


def photo(width, height, phase=0.0):
    """Smooth colour fields, a few soft shapes and sensor-like noise."""
    rng = np.random.default_rng(12345)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    u, v = x / width, y / height
    red = 120 + 90 * np.sin(5 * u + 2 * v + phase) + 40 * np.exp(-((u - 0.3) ** 2 + (v - 0.4) ** 2) * 12)
    green = 110 + 80 * np.cos(4 * v - 3 * u * v + phase) + 50 * np.exp(-((u - 0.7) ** 2 + (v - 0.6) ** 2) * 9)
    blue = 130 + 70 * np.sin(7 * u * v + 1 + phase) - 60 * np.exp(-((u - 0.5) ** 2 + (v - 0.2) ** 2) * 20)
    pixels = np.stack([red, green, blue], axis=-1) + rng.normal(0, 5, (height, width, 3))
    return Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))


def flat(width, height):
    """Flat shapes over bands of sky: at most 50 colours."""
    picture = Image.new("RGB", (width, height))
    pen = ImageDraw.Draw(picture)
    bands = 24
    for band in range(bands):
        top = band * height // bands
        shade = 40 + band * 6
        pen.rectangle([0, top, width, (band + 1) * height // bands], fill=(shade // 2, shade, 200 - band * 3))
    rng = np.random.default_rng(7)
    colours = [tuple(int(c) for c in rng.integers(0, 256, 3)) for _ in range(20)]
    for i in range(40):
        x0, y0 = int(rng.integers(0, width)), int(rng.integers(0, height))
        size = int(rng.integers(3, max(4, width // 6)))
        shape = pen.ellipse if i % 2 else pen.rectangle
        shape([x0, y0, x0 + size, y0 + size // 2], fill=colours[i % len(colours)])
    return picture


def text_sink():
    return open(os.devnull, "w", encoding="utf-8")


def binary_sink():
    return open(os.devnull, "wb")


def rich_console(width, file):
    return Console(file=file, force_terminal=True, color_system="truecolor", width=width, height=10_000)


def through_picture(image, sink):
    width, height = image.size
    rich_console(width, sink).print(Picture(prepare(image, width, (height + 1) // 2)))
    sink.flush()


def through_direct(image, sink):
    width, height = image.size
    sink.write(ansi_bytes(prepare(image, width, (height + 1) // 2)))
    sink.flush()


def through_plain_loop(image, sink):
    # What a user writes with Rich and no help: a style per cell.
    rgb = image.convert("RGB")
    pixels = rgb.load()
    text = Text()
    for y in range(0, rgb.height - 1, 2):
        for x in range(rgb.width):
            upper, lower = pixels[x, y], pixels[x, y + 1]
            text.append(BLOCK, Style(color=Color.from_rgb(*lower), bgcolor=Color.from_rgb(*upper)))
        text.append("\n")
    rich_console(rgb.width, sink).print(text, end="")
    sink.flush()


def through_rich_pixels(image, sink):
    rich_console(image.width, sink).print(Pixels.from_image(image))
    sink.flush()


CONTENDERS = [
    ("Picture", through_picture, text_sink),
    ("direct", through_direct, binary_sink),
    ("plain loop", through_plain_loop, text_sink),
    ("rich-pixels", through_rich_pixels, text_sink),
]


def module_call_ms(image, repeats):
    width, height = image.size
    prepared = prepare(image, width, (height + 1) // 2)
    samples = []
    for _ in range(repeats):
        started = time.perf_counter_ns()
        zorvane._colour_strings_with_newlines_quibrel(prepared.indices, prepared.palette)
        samples.append(time.perf_counter_ns() - started)
    return statistics.median(samples) / 1e6


def check_same_output(image):
    width, height = image.size
    prepared = prepare(image, width, (height + 1) // 2)
    printed = io.StringIO()
    rich_console(width, printed).print(Picture(prepared))
    if printed.getvalue() != ansi_text(prepared):
        raise SystemExit("Picture through Rich and the direct writer disagree")


def measure(image, budget_s, min_rounds, max_rounds):
    """Median ms per contender; rounds interleave the contenders. The slow
    peers drop out after min_rounds once the budget is spent."""
    samples = {name: [] for name, _, _ in CONTENDERS}
    sinks = {name: make() for name, _, make in CONTENDERS}
    for name, run, _ in CONTENDERS:  # warm-up: imports, caches of styles and codes
        run(image, sinks[name])
    started = time.perf_counter()
    for round_ in range(max_rounds):
        over_budget = time.perf_counter() - started > budget_s
        if over_budget and round_ >= min_rounds:
            break
        for name, run, _ in CONTENDERS:
            slow = name in ("plain loop", "rich-pixels")
            if slow and over_budget and len(samples[name]) >= min_rounds:
                continue
            t0 = time.perf_counter_ns()
            run(image, sinks[name])
            samples[name].append(time.perf_counter_ns() - t0)
    for sink in sinks.values():
        sink.close()
    return {name: (statistics.median(s) / 1e6, len(s)) for name, s in samples.items()}


class PtyDrain:
    """A pseudo-terminal whose other side another process reads and throws
    away, as a terminal emulator would."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no newline translation on the way
        self.file = os.fdopen(self.slave, "wb", buffering=0)
        self._reader = subprocess.Popen(["cat"], stdin=self.master, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.file.close()
        self._reader.wait(timeout=10)
        os.close(self.master)


def animation_fps(frame_count, color_system):
    """Frames per second from decoded 200x120 GIF frames (photos of at most
    256 colours each) to bytes in a pty, each frame coloured for
    `color_system` and written as it comes, back to back."""
    frames = [photo(200, 120, phase=i * 0.15).quantize(256).convert("RGB") for i in range(frame_count)]
    fitting = fit(frames[0], Request(width=200, height=60, color_system=color_system), (200, 60), animated=True)
    pty = PtyDrain()
    up = b"\x1b[60A"
    pty.file.write(ansi_bytes(fitting.prepared(frames[0]), color_system))  # warm-up
    rates = []
    for _ in range(3):
        started = time.perf_counter()
        for frame in frames:
            pty.file.write(up + ansi_bytes(fitting.prepared(frame), color_system))
        rates.append(frame_count / (time.perf_counter() - started))
    pty.close()
    return statistics.median(rates)


def main():
    parser = argparse.ArgumentParser(prog="picture_end_to_end.py")
    parser.add_argument("--quick", action="store_true", help="a smoke run: few rounds, small budgets")
    arguments = parser.parse_args()
    budget, min_rounds, max_rounds = (0.2, 2, 5) if arguments.quick else (2.0, 5, 200)

    rows = []
    print("end to end, decoded Pillow image to bytes written:", file=sys.stderr)
    for kind, make in (("photo", photo), ("flat", flat)):
        for width, height in SIZES:
            image = make(width, height)
            image.load()
            check_same_output(image)
            colours = len(image.getcolors(width * height))
            print(f"  {kind} {width}x{height} ({colours} colours) ...", end="", file=sys.stderr, flush=True)
            t0 = time.perf_counter()
            result = measure(image, budget, min_rounds, max_rounds)
            module = module_call_ms(image, 50 if not arguments.quick else 5)
            print(f" {time.perf_counter() - t0:.1f} s", file=sys.stderr)
            rows.append((kind, width, height, colours, result, module))

    print("animation into a pty ...", file=sys.stderr)
    frames = 20 if arguments.quick else 60
    rates = {system: animation_fps(frames, system) for system in ("truecolor", "256")}

    print()
    print(f"## Pictures end to end (median ms; {platform.python_implementation()} {platform.python_version()}, "
          f"{os.cpu_count()} processors, truecolor)")
    print()
    header = ["picture", "colours", "Picture (Rich)", "direct", "plain loop + Rich", "rich-pixels",
              "rich-pixels / Picture", "module on its indices and palette"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for kind, width, height, colours, result, module in rows:
        picture_ms = result["Picture"][0]
        print(
            f"| {kind} {width}×{height} | {colours:,} | {picture_ms:.2f} | {result['direct'][0]:.2f} | "
            f"{result['plain loop'][0]:.1f} | {result['rich-pixels'][0]:.1f} | "
            f"{result['rich-pixels'][0] / picture_ms:.1f}× | {module:.2f} |"
        )
    print()
    fewest = {name: min(result[name][1] for *_, result, _ in rows) for name, _, _ in CONTENDERS}
    print("Fewest timed rounds of a picture: " + ", ".join(f"{name} {count}" for name, count in fewest.items()))
    print()
    print(f"Animation, {frames} decoded 200×120 GIF frames of a photo into a pty, back to back: "
          f"{rates['truecolor']:.0f} fps in exact colours, {rates['256']:.0f} fps in 256 colours.")


if __name__ == "__main__":
    main()
