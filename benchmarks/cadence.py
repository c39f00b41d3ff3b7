"""The module at the cadences it is called with: back to back, 2 ms apart and
16 ms apart (60 fps), against the floor called alternately with it in the
same process, for several worker counts.

    .venv/bin/python benchmarks/cadence.py [--quick] [--frames tiny,terminal,large] [--workers default,1,2,8]

One subprocess per worker count (the pool is sized once per process); within
it, every spacing runs rounds of "module call, pause, floor call, pause", so
both see the same machine. Besides time it reports what a call costs the
rest of the machine:

- CPU / wall: the process's CPU time (all threads) from the start of a
  module call to the start of the following floor call, over the module
  call's wall time. Workers that spin or yield after the frame is done count
  here; a call that only sleeps while one worker renders gives about 1. The
  pause's own CPU time (timer, sleeping and waking, the clock and getrusage
  calls) is taken from the floor's stretch, which holds the same pause and
  is otherwise busy for exactly its wall time, and removed.
- context switches: voluntary plus involuntary switches of the process
  (getrusage) over the same stretch, minus those over the floor's stretch,
  per call. The floor's stretch holds the same pause, so what remains is the
  pool's: each sleeper that had to be woken adds about one.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import build_floor  # noqa: E402
import frames  # noqa: E402

CADENCE_FRAMES = ("tiny", "terminal", "large")

# Pause between calls, in seconds; the large frame is only timed back to back
# (a call there lasts longer than the pauses).
SPACINGS = {"back to back": 0.0, "2 ms": 0.002, "16 ms": 0.016}
FRAME_SPACINGS = {"tiny": tuple(SPACINGS), "terminal": tuple(SPACINGS), "large": ("back to back",)}

# Rounds per spacing, normal and --quick.
ROUNDS = {
    "normal": {"tiny": (600, 300, 120), "terminal": (400, 250, 120), "large": (25,)},
    "quick": {"tiny": (60, 30, 12), "terminal": (40, 25, 12), "large": (5,)},
}
WARMUP_ROUNDS = 20

# None: the pool's default size (one worker per processor).
WORKER_SETTINGS = (None, 1, 2, 8)

MEASURE = r"""
import gc, json, resource, sys, time
sys.path.insert(0, {here!r})
sys.path.insert(0, {floor_path!r})
import numpy as np
import frames, peers
import bench_floor
import zorvane

render = zorvane._colour_strings_with_newlines_quibrel
image = frames.image({frame!r})
palette = frames.palette("ascii")
buffer, offsets = peers.floor_input(image, palette)
bench_floor.validate(buffer, offsets)
floor = lambda: bench_floor.build(buffer, offsets)
module = lambda: render(image, palette)
if module() != floor():
    raise SystemExit("module and floor disagree")

clock = time.perf_counter_ns
cpu = time.process_time_ns

def switches():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_nvcsw + usage.ru_nivcsw

def stretch(call, pause):
    # CPU time and switches cover the call and the pause after it; the wall
    # time only the call. The result is dropped outside both.
    s0, c0 = switches(), cpu()
    t0 = clock()
    result = call()
    t1 = clock()
    if pause:
        time.sleep(pause)
    c1, s1 = cpu(), switches()
    del result
    return t1 - t0, c1 - c0, s1 - s0

out = {{}}
gc.collect()
gc.disable()
for name, pause, rounds in {plan!r}:
    for _ in range({warmups}):
        stretch(module, pause)
        stretch(floor, pause)
    samples = {{"module": [], "floor": []}}
    for _ in range(rounds):
        samples["module"].append(stretch(module, pause))
        samples["floor"].append(stretch(floor, pause))
    out[name] = samples
gc.enable()
print(json.dumps(out))
"""


def _env(workers):
    env = dict(os.environ)
    for name in ("ZORVANE_NUM_THREADS", "ZORVANE_NUM_CPUS"):
        env.pop(name, None)
    if workers is not None:
        env["ZORVANE_NUM_THREADS"] = str(workers)
    # NumPy's OpenBLAS threads spin for a third of a second after import,
    # which would count as the process's CPU time; nothing here uses BLAS.
    env["OPENBLAS_NUM_THREADS"] = "1"
    return env


def measure(frame, workers, mode, floor_path):
    """Raw samples of one frame under one worker setting, by spacing."""
    plan = [(name, SPACINGS[name], rounds) for name, rounds in zip(FRAME_SPACINGS[frame], ROUNDS[mode][frame])]
    code = MEASURE.format(
        here=str(HERE), floor_path=floor_path, frame=frame, plan=plan, warmups=WARMUP_ROUNDS
    )
    done = subprocess.run([sys.executable, "-c", code], env=_env(workers), capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        return None
    return json.loads(done.stdout.splitlines()[-1])


def _quantile(values, fraction):
    data = sorted(values)
    position = fraction * (len(data) - 1)
    low = int(position)
    high = min(low + 1, len(data) - 1)
    return data[low] + (data[high] - data[low]) * (position - low)


def summarise(samples):
    """Per spacing: time ratios to the floor, CPU / wall, extra switches per call."""
    out = {}
    for name, by_who in samples.items():
        module, floor = by_who["module"], by_who["floor"]
        wall_m, wall_f = [s[0] for s in module], [s[0] for s in floor]
        out[name] = {
            "median": _quantile(wall_m, 0.5) / _quantile(wall_f, 0.5),
            "q1": _quantile(wall_m, 0.25) / _quantile(wall_f, 0.25),
            "module_us": _quantile(wall_m, 0.5) / 1e3,
            "floor_us": _quantile(wall_f, 0.5) / 1e3,
            "cpu_per_wall": (sum(s[1] for s in module) - sum(s[1] for s in floor) + sum(wall_f)) / sum(wall_m),
            "switches": (sum(s[2] for s in module) - sum(s[2] for s in floor)) / len(module),
        }
    return out


def _label(workers):
    return "default" if workers is None else str(workers)


def table(results):
    """Markdown: one row per frame and worker setting."""
    names = list(SPACINGS)
    header = ["frame", "workers"]
    header += [f"time, {n}" for n in names]
    header += ["CPU / wall (" + " / ".join(names) + ")", "switches / call (" + " / ".join(names) + ")"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for (frame, workers), summary in results.items():
        rows, cols = frames.FRAMES[frame]
        row = [f"{frame} {rows}×{cols}", _label(workers)]
        if summary is None:
            row += ["failed"] * (len(header) - 2)
        else:
            row += [
                f"**{summary[n]['median']:.2f}** ({summary[n]['q1']:.2f})" if n in summary else "–"
                for n in names
            ]
            row.append(" / ".join(f"{summary[n]['cpu_per_wall']:.2f}" if n in summary else "–" for n in names))
            row.append(" / ".join(f"{summary[n]['switches']:.1f}" if n in summary else "–" for n in names))
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def absolute_table(results):
    """Markdown: median module and floor time per call, µs."""
    names = list(SPACINGS)
    header = ["frame", "workers"] + [f"module / floor, {n}" for n in names]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for (frame, workers), summary in results.items():
        row = [frame, _label(workers)]
        for n in names:
            if summary is None or n not in summary:
                row.append("–")
            else:
                row.append(f"{summary[n]['module_us']:.1f} / {summary[n]['floor_us']:.1f} µs")
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def run(selected, mode, worker_settings=WORKER_SETTINGS, progress=sys.stderr):
    floor_path = build_floor.build()
    results = {}
    for frame in selected:
        for workers in worker_settings:
            print(f"  cadence, {frame}, {_label(workers)} workers ...", file=progress, flush=True)
            samples = measure(frame, workers, mode, floor_path)
            results[(frame, workers)] = None if samples is None else summarise(samples)
    return results


def report(results):
    return [
        "### Cadence: module and floor called alternately",
        "",
        "Time: ratio of the module's median to the floor's (lower quartiles in parentheses), "
        "both called in turn in one process with the given pause after each call. "
        "CPU / wall: the process's CPU time from a module call's start to the next floor call, "
        "over the call's wall time (workers busy between frames raise it); the pause's own CPU time, "
        "measured on the floor's stretch, is left out. "
        "Switches: context switches of the process per module call beyond the floor's "
        "(`getrusage`, voluntary and involuntary). Large frames only back to back.",
        "",
        table(results),
        "",
        "Median time per call:",
        "",
        absolute_table(results),
        "",
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="few rounds: a smoke test, not a measurement")
    parser.add_argument("--frames", default=",".join(CADENCE_FRAMES), help="subset of " + ", ".join(CADENCE_FRAMES))
    parser.add_argument("--workers", default="default,1,2,8", help="worker counts; default = one per processor")
    args = parser.parse_args()
    selected = [f for f in CADENCE_FRAMES if f in {x.strip() for x in args.frames.split(",")}]
    if not selected:
        parser.error("choose frames from " + ", ".join(CADENCE_FRAMES))
    try:
        workers = [None if w.strip() == "default" else int(w) for w in args.workers.split(",")]
    except ValueError:
        parser.error("--workers takes a comma-separated list of counts and `default`")
    results = run(selected, "quick" if args.quick else "normal", workers)
    print("\n".join(report(results)))
    return 1 if any(r is None for r in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
