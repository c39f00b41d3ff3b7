"""The picture engine against the NumPy writer it replaced, in one run.

    .venv/bin/python benchmarks/engine_speed.py [--rounds 30] [--quick]

- Encoding after resizing: a photo's keys (truecolor and 256 colours) to the
  half-block text, at 200x60, 400x120 and 1000x300 cells, by the NumPy
  writer the package used before (numpy_writer.py, which writes the same
  bytes: checked first) and by the engine on one thread; at 1000x300 also by
  the engine on the pool's default workers. Each thread count is a process
  of its own (the pool's size is read once per process), and in each the
  writers alternate round by round.
- The direct path from a decoded photo, resize included: a 1920x1152 photo
  to 400x120 cells, as the package did it before (Lanczos with a reducing
  gap of 3, keys and text with NumPy) and as it does it now (the pipeline's
  resize, the engine's keys and text).

Medians of the rounds, and the ratio of the old way to the new. OpenBLAS is
held to one thread, so that its idle threads take no processor from the pool.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

import numpy as np
from PIL import Image

from numpy_writer import numpy_text
from pictures import photo_path

HERE = Path(__file__).resolve().parent
SIZES = [(200, 60), (400, 120), (1000, 300)]
SYSTEMS = ["truecolor", "256"]
PHOTO = "astronaut.png"


def photo_keys(columns: int, lines: int, system: str) -> np.ndarray:
    from zorvane_picture import prepare

    with Image.open(photo_path(PHOTO)) as picture:
        return prepare(picture.convert("RGB"), columns, lines, color_system=system, dither="none").keys.copy()


def timed(work: Callable[[], object], rounds: int) -> list[float]:
    times = []
    for _ in range(rounds):
        started = time.perf_counter()
        work()
        times.append(time.perf_counter() - started)
    return times


def encode_times(rounds: int, with_numpy: bool) -> dict[str, dict[str, float]]:
    """Median seconds per writer, size and system, in this process."""
    from zorvane_picture import _engine

    results: dict[str, dict[str, float]] = {}
    for columns, lines in SIZES:
        for system in SYSTEMS:
            keys = np.ascontiguousarray(photo_keys(columns, lines, system), np.int32)
            rows, width = keys.shape
            engine = lambda: _engine.encode(keys, width, rows, system)  # noqa: E731
            numpy_way = lambda: numpy_text(keys, system)  # noqa: E731
            if with_numpy:
                assert numpy_way() == engine(), f"the writers differ at {columns}x{lines} {system}"
            engine()  # warm-up: scratch memory, pool
            engine_times, numpy_times = [], []
            for _ in range(rounds):
                engine_times += timed(engine, 1)
                if with_numpy:
                    numpy_times += timed(numpy_way, 1)
            key = f"{columns}x{lines} {system}"
            results[key] = {"engine": statistics.median(engine_times)}
            if with_numpy:
                results[key]["numpy"] = statistics.median(numpy_times)
    return results


def direct_path_times(rounds: int) -> dict[str, float]:
    """Median seconds from a decoded 1920x1152 photo to the text of 400x120
    cells, the way before and the way now."""
    from numpy_writer import TRANSPARENT_KEY  # noqa: F401 - the same key layout

    from zorvane_picture.pipeline.fitting import fit
    from zorvane_picture.request import Request

    with Image.open(photo_path(PHOTO)) as source:
        photo = source.convert("RGB").resize((1920, 1152), Image.Resampling.LANCZOS)
    photo.load()
    columns, lines = 400, 120

    def before() -> bytes:
        resized = np.asarray(photo.resize((columns, 2 * lines), Image.Resampling.LANCZOS, reducing_gap=3.0))
        keys = (resized[..., 0].astype(np.int32) << 16) | (resized[..., 1].astype(np.int32) << 8) | resized[..., 2]
        return numpy_text(keys, "truecolor")

    request = Request(width=columns, height=lines)

    def now() -> bytes:
        from zorvane_picture.cells.text import ansi_bytes

        return ansi_bytes(fit(photo, request, (columns, lines)).prepared(photo), "truecolor")

    now()
    before()
    before_times, now_times = [], []
    for _ in range(rounds):
        before_times += timed(before, 1)
        now_times += timed(now, 1)
    return {"before": statistics.median(before_times), "now": statistics.median(now_times)}


def child(threads: str, rounds: int, with_numpy: bool) -> dict[str, dict[str, float]]:
    env = {**os.environ, "ZORVANE_NUM_THREADS": threads, "OPENBLAS_NUM_THREADS": "1"}
    command = [sys.executable, __file__, "--child", "--rounds", str(rounds)] + (["--numpy"] if with_numpy else [])
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=True, cwd=HERE)
    result: dict[str, dict[str, float]] = json.loads(done.stdout)
    return result


def main() -> None:
    parser = argparse.ArgumentParser(prog="engine_speed.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=30, help="rounds per measurement (default 30)")
    parser.add_argument("--quick", action="store_true", help="5 rounds")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--numpy", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    rounds = 5 if arguments.quick else arguments.rounds
    if arguments.child:
        results = encode_times(rounds, arguments.numpy)
        if arguments.numpy:
            results["direct path"] = direct_path_times(rounds)
        print(json.dumps(results))
        return

    print("  one thread ...", file=sys.stderr, flush=True)
    one = child("1", rounds, with_numpy=True)
    print("  the pool's default workers ...", file=sys.stderr, flush=True)
    pool = child("0", rounds, with_numpy=False)
    workers = len(os.sched_getaffinity(0))

    print()
    print(f"## The engine against the NumPy writer ({PHOTO}, medians of {rounds} rounds)")
    print()
    print(f"| cells | system | NumPy writer | engine, 1 thread | ratio | engine, {workers} workers | pool / 1 thread |")
    print("|---|---|---|---|---|---|---|")
    for key, figures in one.items():
        if key == "direct path":
            continue
        cells, system = key.split()
        numpy_ms, engine_ms = 1e3 * figures["numpy"], 1e3 * figures["engine"]
        pool_ms = 1e3 * pool[key]["engine"]
        print(f"| {cells} | {system} | {numpy_ms:.2f} ms | {engine_ms:.3f} ms | {numpy_ms / engine_ms:.1f}x "
              f"| {pool_ms:.3f} ms | {engine_ms / pool_ms:.2f}x |")  # fmt: skip
    direct = one["direct path"]
    print()
    print("Direct path from a decoded 1920x1152 photo to 400x120 cells, resize included, one engine thread: "
          f"before {1e3 * direct['before']:.1f} ms, now {1e3 * direct['now']:.1f} ms, "
          f"{direct['before'] / direct['now']:.2f}x faster")  # fmt: skip


if __name__ == "__main__":
    main()
