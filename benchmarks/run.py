"""Times the module against the cheapest possible producer of its result and
against what a Python user would write instead, and prints markdown tables;
then the cadence view (cadence.py): module and floor alternately at three
spacings, with CPU time and context switches, for several worker counts.

    .venv/bin/python benchmarks/run.py [--quick] [--frames tiny,terminal,large,huge] [--no-cadence]

Every measurement runs in a fresh subprocess (see measure.py); this process
only builds the floor extension, starts the jobs and reports.
"""

import argparse
import json
import os
import platform
import shlex
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
VENV_PYTHON = ROOT / ".venv" / "bin" / "python"
TYPED_COMMAND = "ZORVANE_BENCH_TYPED_COMMAND"


def _ensure_interpreter():
    """Re-runs under the project's venv when this interpreter lacks the module."""
    try:
        import numpy  # noqa: F401
        import zorvane  # noqa: F401

        return
    except ImportError:
        pass
    if VENV_PYTHON.exists() and Path(sys.executable) != VENV_PYTHON:
        print(f"(zorvane not importable here; re-running under {VENV_PYTHON})", file=sys.stderr)
        # The report names the command as typed, not the re-run.
        os.environ.setdefault(TYPED_COMMAND, shlex.join(sys.orig_argv))
        os.execv(VENV_PYTHON, [str(VENV_PYTHON), __file__, *sys.argv[1:]])
    raise SystemExit("zorvane and numpy must be importable: run `make build` first")


_ensure_interpreter()

import build_floor  # noqa: E402
import cadence  # noqa: E402
import frames  # noqa: E402

# Seconds of timed rounds per job, and bounds on the repetitions. The floor
# and the module get the budget each; the three peers share PEER_BUDGET_SHARE
# of it, since they only need to be placed, not pinned down.
TIMING = {
    "normal": {
        "tiny": dict(budget_s=2.5, min_reps=50, max_reps=1000, warmups=5),
        "terminal": dict(budget_s=3.0, min_reps=30, max_reps=1000, warmups=3),
        "large": dict(budget_s=5.0, min_reps=11, max_reps=200, warmups=2),
        "huge": dict(budget_s=6.0, min_reps=7, max_reps=100, warmups=1),
    },
    "quick": {
        "tiny": dict(budget_s=0.3, min_reps=5, max_reps=100, warmups=2),
        "terminal": dict(budget_s=0.3, min_reps=5, max_reps=100, warmups=1),
        "large": dict(budget_s=0.4, min_reps=3, max_reps=20, warmups=0),
        "huge": dict(budget_s=0.5, min_reps=2, max_reps=10, warmups=0),
    },
}
PEER_BUDGET_SHARE = 0.6

POOL_VARIABLES = ("ZORVANE_NUM_THREADS", "ZORVANE_NUM_CPUS")

PEERS = [
    ("fstring", "f-string loop"),
    ("table_list", "pair table, list"),
    ("table_numpy", "pair table, NumPy take"),
]


class Report:
    def __init__(self):
        self.failures = []

    def fail(self, message):
        self.failures.append(message)


def _env(workers):
    env = dict(os.environ)
    for name in POOL_VARIABLES:
        env.pop(name, None)
    if workers is not None:
        env["ZORVANE_NUM_THREADS"] = str(workers)
    return env


def _run_job(report, label, cfg, workers=None):
    """Runs one measure.py job; its JSON answer, or None after recording the failure."""
    started = time.perf_counter()
    print(f"  {label} ...", end="", file=sys.stderr, flush=True)
    done = subprocess.run(
        [sys.executable, str(HERE / "measure.py"), json.dumps(cfg)],
        cwd=ROOT,
        env=_env(workers),
        capture_output=True,
        text=True,
    )
    print(f" {time.perf_counter() - started:.1f} s", file=sys.stderr, flush=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        report.fail(f"{cfg['frame']}, {label}: subprocess exited with {done.returncode}")
        return None
    lines = [line for line in done.stdout.splitlines() if line.strip()]
    return json.loads(lines[-1])


# ---- statistics and formatting ----------------------------------------


def _stats(samples_ns):
    data = sorted(samples_ns)
    median = statistics.median(data)
    q1 = statistics.quantiles(data, n=4, method="inclusive")[0] if len(data) > 1 else data[0]
    return {"median": median, "q1": q1, "reps": len(data)}


def _time(ns):
    if ns is None:
        return "—"
    if ns < 1e6:
        return f"{ns / 1e3:.1f} µs"
    if ns < 1e9:
        return f"{ns / 1e6:.2f} ms"
    return f"{ns / 1e9:.3f} s"


def _mib(n):
    return f"{n / 2**20:.1f} MiB"


def _table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


# ---- the run -----------------------------------------------------------


def measure_frame(report, frame, mode):
    # Per frame, so a `make clean` racing a long run costs at most one frame.
    floor_path = build_floor.build()
    timing = TIMING[mode][frame]
    base = {"frame": frame, "floor_path": floor_path, "timing": timing}
    base["peer_budget_share"] = PEER_BUDGET_SHARE
    out = {"frame": frame}
    print(f"{frame} {frames.FRAMES[frame]}:", file=sys.stderr)
    out["reference"] = _run_job(report, "floor and peers", {**base, "job": "reference"})
    kinds = ["ascii", "non_ascii"] if frame in frames.NON_ASCII_FRAMES else ["ascii"]
    for setting, workers in (("default", None), ("one", 1)):
        out[setting] = _run_job(
            report,
            f"module, {'default workers' if workers is None else f'{workers} worker'}",
            {**base, "job": "module", "palettes": kinds},
            workers,
        )
    if frame in frames.MEMORY_FRAMES:
        floor_input = _write_floor_input(frame)
        jobs = [("mem_floor", "floor", None), ("mem_default", "module", None), ("mem_one", "module", 1)]
        # The smoke test keeps one module setting; the code path is the same.
        try:
            for setting, who, workers in jobs[:2] if mode == "quick" else jobs:
                cfg = {**base, "job": "memory", "who": who, "floor_input": floor_input}
                out[setting] = _run_job(report, f"peak memory, {setting[4:]}", cfg, workers)
        finally:
            for suffix in (".bin", ".npy"):
                Path(floor_input + suffix).unlink(missing_ok=True)
    _check(report, frame, out)
    return out


def _write_floor_input(frame):
    import numpy as np

    import peers

    buffer, offsets = peers.floor_input(frames.image(frame), frames.palette("ascii"))
    build_floor.OUT_DIR.mkdir(parents=True, exist_ok=True)
    prefix = str(build_floor.OUT_DIR / f"floor-input-{frame}")
    Path(prefix + ".bin").write_bytes(buffer)
    np.save(prefix + ".npy", offsets)
    return prefix


def _check(report, frame, out):
    ref = out.get("reference")
    if ref:
        for name, check in ref["checks"].items():
            if not check["equal"]:
                report.fail(f"{frame}: {name} output differs from the module's")
        if not ref["checks"]["module"]["distinct_cells"]:
            report.fail(f"{frame}: the module returned the same str object for two cells")
    for setting in ("default", "one"):
        for kind, check in ((out.get(setting) or {}).get("checks") or {}).items():
            what = f"{frame}: module ({setting} workers, {kind} palette)"
            if not check["equal"]:
                report.fail(f"{what} differs from the f-string loop")
            if not check["distinct_cells"]:
                report.fail(f"{what} shares str objects between cells")


def _summarise(out):
    """Per frame: time statistics by contender, memory ratios, non-ASCII ratios."""
    times = {}
    if out.get("reference"):
        times = {name: _stats(s) for name, s in out["reference"]["samples"].items()}
    non_ascii = {}
    for setting in ("default", "one"):
        job = out.get(setting)
        if job:
            times[setting] = _stats(job["samples"]["ascii"])
            if "non_ascii" in job["samples"]:
                non_ascii[setting] = (times[setting], _stats(job["samples"]["non_ascii"]))
    memory = {}
    for key in ("mem_floor", "mem_default", "mem_one"):
        if key in out:
            m = out[key]
            if m and m["peak_bytes"] is not None:
                extra = m["peak_bytes"] - m["baseline_bytes"] - m["result_bytes"]
                m = dict(m, extra_bytes=extra, extra_share=extra / m["result_bytes"])
            memory[key[4:]] = m
    return {"frame": out["frame"], "times": times, "non_ascii": non_ascii, "memory": memory}


def _ratio(times, key, over="floor", stat="median"):
    if key not in times or over not in times:
        return None
    return times[key][stat] / times[over][stat]


COLUMNS = [
    ("floor", "floor"),
    ("default", "module, default workers"),
    ("one", "module, 1 worker"),
    *PEERS,
]


def _ratio_table(summaries):
    rows = []
    for s in summaries:
        rows_, cols = frames.FRAMES[s["frame"]]
        row = [s["frame"], f"{rows_}×{cols}", f"{frames.cell_count(s['frame']):,}"]
        for key, _ in COLUMNS:
            median, q1 = _ratio(s["times"], key), _ratio(s["times"], key, stat="q1")
            if median is not None:
                row.append(f"**{median:.2f}** ({q1:.2f})")
            else:
                row.append("no floor" if key in s["times"] else "failed")
        rows.append(row)
    return _table(["frame", "rows×cols", "list items"] + [label for _, label in COLUMNS], rows)


def _absolute_table(summaries):
    rows = []
    for s in summaries:
        t = s["times"]
        row = [s["frame"]]
        for key, _ in COLUMNS:
            row.append(f"{_time(t[key]['median'])} / {_time(t[key]['q1'])}" if key in t else "failed")
        reps = (str(t[k]["reps"]) if k in t else "—" for k in ("floor", "fstring", "default", "one"))
        row.append(" / ".join(reps))
        rows.append(row)
    header = ["frame"] + [label for _, label in COLUMNS] + ["reps (floor / peers / default / 1 worker)"]
    return _table(header, rows)


def _memory_table(summaries):
    rows = []
    for s in summaries:
        if s["frame"] not in frames.MEMORY_FRAMES:
            continue
        cells, sizes, methods = [], {}, set()
        for setting in ("floor", "default", "one"):
            m = s["memory"].get(setting, "absent")
            if m == "absent":
                cells.append("not run")
            elif m is None:
                cells.append("failed")
            elif "extra_share" not in m:
                cells.append("not measurable")
            else:
                sizes[setting] = m["result_bytes"]
                methods.add(m["method"])
                cells.append(f"**{100 * m['extra_share']:.1f} %** ({_mib(m['extra_bytes'])})")
        # Each share is of its own result; they differ only by whether "\n" entries are shared.
        size = next((_mib(sizes[k]) for k in ("default", "one", "floor") if k in sizes), "—")
        rows.append([s["frame"], size, *cells, ", ".join(sorted(methods)) or "—"])
    header = ["frame", "result size", "floor", "module, default", "module, 1 worker", "peak read from"]
    return _table(header, rows) if rows else None


def _non_ascii_table(summaries):
    rows = []
    for s in summaries:
        if s["frame"] not in frames.NON_ASCII_FRAMES:
            continue
        row = [s["frame"]]
        for setting in ("default", "one"):
            if setting not in s["non_ascii"]:
                row += ["failed"] * 3
                continue
            a, n = s["non_ascii"][setting]
            row += [_time(a["median"]), _time(n["median"]), f"**{n['median'] / a['median']:.2f}**"]
        rows.append(row)
    header = ["frame", "default: ASCII", "default: non-ASCII", "ratio"]
    header += ["1 worker: ASCII", "1 worker: non-ASCII", "ratio"]
    return _table(header, rows) if rows else None


def _targets_table(summaries, cadence_results):
    by_frame = {s["frame"]: s for s in summaries}
    rows = []

    def add(what, limit, value, ok, unit=""):
        if value is not None:
            shown = f"{100 * value:.1f} %" if unit == "%" else f"{value:.2f}"
            rows.append([what, limit, shown, "met" if ok(value) else "**missed**"])

    def times(frame):
        return by_frame[frame]["times"] if frame in by_frame else {}

    add("module / floor, tiny, default workers", "≤ 3", _ratio(times("tiny"), "default"), lambda v: v <= 3)
    for frame in ("terminal", "large", "huge"):
        add(f"module / floor, {frame}, default workers", "≤ 1.15", _ratio(times(frame), "default"),
            lambda v: v <= 1.15)
    add("f-string loop / module, terminal", "≥ 4", _ratio(times("terminal"), "fstring", over="default"),
        lambda v: v >= 4)
    for frame in frames.MEMORY_FRAMES:
        for setting, label in (("default", "default workers"), ("one", "1 worker")):
            m = by_frame.get(frame, {}).get("memory", {}).get(setting)
            if m and "extra_share" in m:
                add(f"extra peak memory / result size, {frame}, {label}", "≤ 15 %", m["extra_share"],
                    lambda v: v <= 0.15, unit="%")
    for frame in frames.NON_ASCII_FRAMES:
        pair = by_frame.get(frame, {}).get("non_ascii", {}).get("default")
        if pair:
            add(f"non-ASCII / ASCII, {frame}, default workers", "≤ 1.5", pair[1]["median"] / pair[0]["median"],
                lambda v: v <= 1.5)
    cadence_limits = {"tiny": 3, "terminal": 1.3}
    for (frame, workers), summary in cadence_results.items():
        if workers is not None or summary is None or frame not in cadence_limits:
            continue
        limit = cadence_limits[frame]
        worst = max(summary.values(), key=lambda s: s["median"])
        add(f"cadence, {frame}, default workers, worst spacing", f"≤ {limit}", worst["median"],
            lambda v, limit=limit: v <= limit)
        paced = [summary[n]["cpu_per_wall"] for n in ("2 ms", "16 ms") if n in summary]
        if paced:
            add(f"cadence, {frame}: CPU / wall at 2 and 16 ms", "≤ 1.5", max(paced), lambda v: v <= 1.5)
        add(f"cadence, {frame}: context switches per call beyond the floor's", "≤ 4",
            max(s["switches"] for s in summary.values()), lambda v: v <= 4)
    return _table(["target", "limit", "now", ""], rows) if rows else None


def _cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def _arguments():
    """The parsed command line, with `frames` the chosen frames in their order."""
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="few repetitions: a smoke test, not a measurement")
    parser.add_argument(
        "--frames", default=",".join(frames.FRAMES), help="comma-separated subset of: " + ", ".join(frames.FRAMES)
    )
    parser.add_argument("--no-cadence", action="store_true", help="skip the cadence view")
    args = parser.parse_args()
    selected = [f.strip() for f in args.frames.split(",") if f.strip()]
    unknown = [f for f in selected if f not in frames.FRAMES]
    if unknown or not selected:
        parser.error(f"unknown frame(s) {', '.join(unknown)}; choose from {', '.join(frames.FRAMES)}")
    args.frames = [f for f in frames.FRAMES if f in selected]
    return args


def _header(args, results, elapsed, loads):
    """The run's title and the lines that say where and how it ran."""
    import numpy

    threads = next((r["default"]["threads_started"] for r in results if r.get("default")), "?")
    ones = next((r["one"]["threads_started"] for r in results if r.get("one")), "?")
    command = os.environ.get(TYPED_COMMAND) or shlex.join(sys.orig_argv)
    if os.environ.get("MAKELEVEL"):
        command = f"make bench  →  {command}"
    try:
        usable = len(os.sched_getaffinity(0))
    except AttributeError:
        usable = "n/a"
    title = "## zorvane benchmark" + (" (--quick: smoke test, not a measurement)" if args.quick else "")
    return [
        title,
        "",
        f"- cores: `os.cpu_count()` = {os.cpu_count()}, `len(os.sched_getaffinity(0))` = {usable}; {_cpu_model()}",
        f"- command: `{command}`",
        f"- Python {platform.python_version()}, NumPy {numpy.__version__}, "
        f"{platform.system()} {platform.release()}; run took {elapsed:.0f} s",
        # Other work on the machine skews every figure; the reader should see how busy it was.
        f"- 1-minute load average: {loads[0]:.1f} before the run, {loads[1]:.1f} after",
        f"- worker count: default = {' and '.join(POOL_VARIABLES)} unset (the first call started {threads} "
        f"threads); 1 worker = `ZORVANE_NUM_THREADS=1` (started {ones})",
        f"- palette: {frames.PALETTE_SIZE} `rgb(r,g,b)` texts; pixel indices uniformly random, seeded",
        "",
    ]


# The report's tables after the header, in order: title, what the reader
# must know to read it, and the function that makes it (None or "" when the
# run has nothing for it).
SECTIONS = [
    ("Time relative to the floor", "Ratio of medians in bold, ratio of lower quartiles in parentheses; floor = 1.00.",
     _ratio_table),
    ("Absolute time per call (median / lower quartile)", None, _absolute_table),
    ("Extra peak memory during one call, as a share of the result's size",
     "Extra = resident high-water mark during the call − resident size before it − the result's size "
     "(`sys.getsizeof` of the list plus each distinct str). One call per fresh process. "
     "The floor's figure is the allocator's own overhead on the result, which any producer pays.",
     _memory_table),
    ("Non-ASCII palette (median per call)",
     "Every third palette entry carries `é`, `漢` or `🙂` in turn; ratio = non-ASCII / ASCII time, "
     "same process, interleaved.",
     _non_ascii_table),
]  # fmt: skip


def _sections(summaries):
    out = []
    for title, intro, make in SECTIONS:
        table = make(summaries)
        if table:
            out += [f"### {title}", "", *([intro, ""] if intro else []), table, ""]
    return out


# Notes that hold for every run, after the ones that depend on it.
FIXED_NOTES = [
    "- Floor: `benchmarks/floor/floor.c` — `PyList_New`, then per item `PyUnicode_New(len, 127)` + `memcpy` "
    "from one prepared bytes buffer and an int64 offsets array; the input is prepared outside the timed region.",
    "- The module's output with 1 worker and with the non-ASCII palette is checked against the f-string loop.",
    "- The f-string loop and the list pair-table peer include `image.tolist()` in their time.",
    "- Each measurement runs in a fresh process: the module per worker setting, the floor and peers in one "
    "that loads the module only after timing, to check outputs. "
    "`gc` is disabled while timing and `gc.collect()` runs before every call; "
    "dropping a result happens outside the timed region.",
]


def _notes(results):
    checked = [r for r in results if r.get("reference")]
    shared = [not r["reference"]["checks"][name]["distinct_cells"] for r in checked
              for name in ("table_list", "table_numpy")]  # fmt: skip
    distinct = all(r["reference"]["checks"]["module"]["distinct_cells"] for r in checked)
    return [
        "### Notes",
        "",
        "- **The pair-table peers share str objects between cells** (equal colour pairs are one object"
        f"{'; seen in this run' if shared and all(shared) else ''}), "
        "which the module must not do; the table (65,536 strs) is built before timing and its "
        "building time is excluded from their figures.",
        f"- Outputs checked equal to the module's: floor and all peers "
        f"({', '.join(r['frame'] for r in checked) or 'none'}); "
        f"module cells are distinct objects: {'yes' if distinct else 'NO'}.",
        *FIXED_NOTES,
    ]


def main():
    args = _arguments()
    mode = "quick" if args.quick else "normal"
    started = time.perf_counter()
    load_before = os.getloadavg()[0]
    report = Report()
    results = [measure_frame(report, frame, mode) for frame in args.frames]
    cadence_frames = [] if args.no_cadence else [f for f in cadence.CADENCE_FRAMES if f in args.frames]
    cadence_results = cadence.run(cadence_frames, mode) if cadence_frames else {}
    for (frame, workers), summary in cadence_results.items():
        if summary is None:
            report.fail(f"cadence, {frame}, {cadence._label(workers)} workers: subprocess failed")
    elapsed = time.perf_counter() - started

    summaries = [_summarise(out) for out in results]
    out = _header(args, results, elapsed, (load_before, os.getloadavg()[0])) + _sections(summaries)
    if cadence_results:
        out += cadence.report(cadence_results)
    targets = _targets_table(summaries, cadence_results)
    if targets:
        out += ["### Targets", "", targets, ""]
    out += _notes(results)
    if report.failures:
        out += ["", "### FAILURES", "", *(f"- {f}" for f in report.failures)]
    print("\n".join(out))
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
