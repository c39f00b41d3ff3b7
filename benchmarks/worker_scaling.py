"""Call time by worker count: the terminal and huge frames and the round trip
of a tiny frame, with ZORVANE_NUM_THREADS = 1, 2 and one per processor, each
as a ratio to one worker. One subprocess per worker count, since the pool is
sized once per process.

    .venv/bin/python benchmarks/worker_scaling.py
"""

import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# name -> (rows, cols); "round trip" is 10 row pairs, just enough to go
# through the pool.
FRAMES = {"terminal": (120, 200), "huge": (2000, 2000), "round trip": (20, 40)}

MEASURE = """
import gc, json, statistics, sys, time
sys.path.insert(0, {here!r})
import numpy as np, zorvane
from frames import ascii_palette
frames = {frames!r}
palette = ascii_palette()
render = zorvane._colour_strings_with_newlines_quibrel
rng = np.random.default_rng(5)
result = {{}}
for name, shape in frames.items():
    image = rng.integers(0, len(palette), shape)
    render(image, palette)
    repetitions = 15 if shape[0] * shape[1] > 10**6 else 400
    times = []
    gc.disable()
    for _ in range(repetitions):
        start = time.perf_counter()
        cells = render(image, palette)
        times.append(time.perf_counter() - start)
        del cells
    gc.enable()
    result[name] = statistics.median(times)
print(json.dumps(result))
"""


def measure(workers):
    env = dict(os.environ, ZORVANE_NUM_THREADS=str(workers))
    code = MEASURE.format(here=str(HERE), frames=FRAMES)
    output = subprocess.run(
        [sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True
    ).stdout
    return json.loads(output)


def main():
    cpus = len(os.sched_getaffinity(0))
    counts = sorted({1, 2, cpus})
    results = {workers: measure(workers) for workers in counts}
    print(f"processors: {cpus}; median call time, and the ratio to 1 worker\n")
    print("| frame | " + " | ".join(f"n = {n}" for n in counts) + " |")
    print("|---|" + "---|" * len(counts))
    for name in FRAMES:
        base = results[1][name]
        cells = " | ".join(
            f"{results[n][name] * 1e6:,.0f} µs ({results[n][name] / base:.2f})" for n in counts
        )
        print(f"| {name} {FRAMES[name][0]}×{FRAMES[name][1]} | {cells} |")


if __name__ == "__main__":
    main()
