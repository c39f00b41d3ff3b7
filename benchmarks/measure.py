"""One measurement in a fresh interpreter; run.py starts it and reads its JSON.

    python benchmarks/measure.py '{"job": "module", "frame": "large", ...}'

The module's worker count is read once per process, so every worker-count
setting gets its own process; the floor and the peers get one too, so the
pool's threads never share a process with them.
"""

import ctypes
import gc
import json
import os
import sys
import time

import numpy as np

import frames
import peers


def _call_module():
    import zorvane

    return zorvane._colour_strings_with_newlines_quibrel


def _import_floor(path):
    sys.path.insert(0, path)
    import bench_floor

    return bench_floor


def _thread_count():
    return len(os.listdir("/proc/self/task"))


def time_rounds(contenders, budget_s, min_reps, max_reps, warmups):
    """Samples in ns per contender; each round calls every contender once.

    Interleaving lets drift in machine speed hit all contenders alike, and
    rotating the order keeps any one from always running first. The result
    is dropped outside the timed region, so its deallocation is never
    charged to the call.
    """
    names = list(contenders)
    clock = time.perf_counter_ns
    # The last warm-up round sizes the run; earlier ones absorb first-call
    # costs. Without warm-up (smoke tests only) the run is min_reps long.
    reps = min_reps
    for _ in range(warmups):
        started = clock()
        for name in names:
            result = contenders[name]()
            del result
            gc.collect()
        per_round_ns = clock() - started
        reps = max(min_reps, min(max_reps, int(budget_s * 1e9 / max(per_round_ns, 1))))

    samples = {name: [] for name in names}
    gc.collect()
    gc.disable()
    try:
        for rep in range(reps):
            shift = rep % len(names)
            for name in names[shift:] + names[:shift]:
                call = contenders[name]
                gc.collect()
                t0 = clock()
                result = call()
                t1 = clock()
                del result
                samples[name].append(t1 - t0)
    finally:
        gc.enable()
    return samples


def job_reference(cfg):
    """The floor and the Python peers, then checks every output against the module."""
    image = frames.image(cfg["frame"])
    pal = frames.palette("ascii")
    floor = _import_floor(cfg["floor_path"])
    buffer, offsets = peers.floor_input(image, pal)
    floor.validate(buffer, offsets)

    contenders = {
        "floor": lambda: floor.build(buffer, offsets),
        "fstring": peers.fstring_loop(image, pal),
        "table_list": peers.pair_table_list(image, pal),
        "table_numpy": peers.pair_table_numpy(image, pal),
    }
    # The floor is every ratio's denominator, so it gets a full budget of its
    # own rather than sharing rounds with peers ten times slower than it.
    samples = time_rounds({"floor": contenders["floor"]}, **cfg["timing"])
    peer_timing = dict(cfg["timing"], budget_s=cfg["timing"]["budget_s"] * cfg["peer_budget_share"])
    samples.update(time_rounds({k: v for k, v in contenders.items() if k != "floor"}, **peer_timing))

    # The module is imported only now, so its pool never ran during the timing above.
    expected = _call_module()(image, pal)
    checks = {"module": {"equal": True, "distinct_cells": _distinct_cells(expected, image.shape[1])}}
    for name, call in contenders.items():
        got = call()
        checks[name] = {"equal": got == expected}
        if name.startswith("table"):
            checks[name]["distinct_cells"] = _distinct_cells(got, image.shape[1])
        del got
    return {"samples": samples, "checks": checks, "cells": len(expected)}


def job_module(cfg):
    """The module alone, under the worker count this process was started with."""
    render = _call_module()
    image = frames.image(cfg["frame"])
    palettes = {kind: frames.palette(kind) for kind in cfg["palettes"]}
    threads_before = _thread_count()
    render(np.ascontiguousarray(image[:4, :4]), palettes["ascii"])
    threads_after = _thread_count()

    contenders = {kind: (lambda p=p: render(image, p)) for kind, p in palettes.items()}
    samples = time_rounds(contenders, **cfg["timing"])

    checks = {}
    for kind, pal in palettes.items():
        got = render(image, pal)
        checks[kind] = {
            "equal": got == peers.fstring_loop(image, pal)(),
            "distinct_cells": _distinct_cells(got, image.shape[1]),
        }
        del got
    return {
        "samples": samples,
        "checks": checks,
        "threads_started": threads_after - threads_before,
    }


def _distinct_cells(cells, cols):
    """Whether no two cells (the non-newline entries) are the same object.

    Newlines sit at every (cols + 1)-th slot; counting with set(map(id, ...))
    keeps this at C speed on the two-million-item frame.
    """
    newlines = cells[cols :: cols + 1]
    ids = len(set(map(id, cells)))
    return ids - len(set(map(id, newlines))) == len(cells) - len(newlines)


def _result_bytes(cells):
    distinct = {id(c): c for c in cells}
    return sys.getsizeof(cells) + sum(map(sys.getsizeof, distinct.values()))


# ---- peak memory -------------------------------------------------------


def _status_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"{field} missing from /proc/self/status")


def _reset_hwm():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def _trim_heap():
    """Hands freed heap memory back to the kernel so the call's growth shows up in RSS."""
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (OSError, AttributeError):
        pass


def _clear_refs_works():
    """Whether writing "5" to clear_refs really lowers VmHWM on this kernel.

    The probe is kept small because, should the check fail, it stays in
    ru_maxrss and would mask a smaller call peak in the fallback.
    """
    if not _reset_hwm():
        return False
    probe = bytearray(16 << 20)
    probe[::4096] = b"\1" * len(probe[::4096])
    del probe
    _trim_heap()
    high = _status_kb("VmHWM")
    if not _reset_hwm():
        return False
    return high - _status_kb("VmHWM") > 8 << 10


def job_memory(cfg):
    """Extra resident memory at the peak of one call, beyond the result it returns."""
    import resource

    if cfg["who"] == "floor":
        floor = _import_floor(cfg["floor_path"])
        # Read from files that run.py prepared: building the input here would
        # leave freed small objects in the heap for the call to reuse unseen,
        # hiding part of its allocation from the resident-size figures.
        with open(cfg["floor_input"] + ".bin", "rb") as f:
            buffer = f.read()
        offsets = np.load(cfg["floor_input"] + ".npy")
        floor.validate(buffer, offsets)
        floor.build(buffer, offsets[:3])
        call = lambda: floor.build(buffer, offsets)  # noqa: E731
    else:
        render = _call_module()
        image = frames.image(cfg["frame"])
        pal = frames.palette("ascii")
        # Starts the pool and loads NumPy's table without touching the big frame.
        render(np.ascontiguousarray(image[:4, :4]), pal)
        call = lambda: render(image, pal)  # noqa: E731

    method = "clear_refs" if _clear_refs_works() else "ru_maxrss"
    _trim_heap()
    gc.disable()
    if method == "clear_refs":
        _reset_hwm()
    baseline_kb = _status_kb("VmRSS")
    maxrss_before_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result = call()
    if method == "clear_refs":
        peak_kb = _status_kb("VmHWM")
    else:
        peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    after_kb = _status_kb("VmRSS")
    gc.enable()
    result_bytes = _result_bytes(result)
    out = {
        "method": method,
        "baseline_bytes": baseline_kb * 1024,
        "peak_bytes": peak_kb * 1024,
        "after_bytes": after_kb * 1024,
        "result_bytes": result_bytes,
    }
    if method == "ru_maxrss" and peak_kb <= maxrss_before_kb:
        # The process peaked earlier than the call did, so the call's peak is hidden.
        out["peak_bytes"] = None
    return out


JOBS = {"reference": job_reference, "module": job_module, "memory": job_memory}


def main():
    cfg = json.loads(sys.argv[1])
    result = JOBS[cfg["job"]](cfg)
    sys.stdout.write("\n" + json.dumps(result) + "\n")


if __name__ == "__main__":
    main()
