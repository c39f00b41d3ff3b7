"""Runs the call scenarios of call_paths and engine_paths over and over and
measures what they leave behind: the reference counts of their inputs, the bytes malloc
has handed out, the resident set size, and whether their arrays can still
be borrowed exclusively. The leak tests run it in child processes, the
valgrind check under memcheck, and the soak takes its measures from here."""

import ctypes
import gc
import json
import os
import sys

import registry
from call_paths import make_paths
import engine_paths


def all_paths(names=None):
    """The module's scenarios, then the picture engine's; only the module's
    when `names` has none of the engine's (making those calls the engine
    once each, and the memory that leaves free would hide a leak's growth)."""
    engine = names is None or not set(names).isdisjoint(engine_paths.NAMES)
    return make_paths() + (engine_paths.make_engine_paths() if engine else [])


def poison_registry():
    """Puts a non-capsule where the registry belongs, before any call."""
    module = registry.multiarray_module()
    if hasattr(module, registry.NAME):
        raise RuntimeError("the registry already exists in this process")
    setattr(module, registry.NAME, 3)


def unpoison_registry():
    delattr(registry.multiarray_module(), registry.NAME)


def refcounts(path):
    return {name: sys.getrefcount(value) for name, value in path.watched.items()}


def unborrowable(path):
    """The arrays of the path that cannot be borrowed exclusively now."""
    return [i for i, array in enumerate(path.arrays) if not registry.can_borrow_exclusively(array)]


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")
    ]


def _heap_counter():
    process = ctypes.CDLL(None)
    # Under AddressSanitizer its allocator serves every malloc.
    sanitizer = getattr(process, "__sanitizer_get_current_allocated_bytes", None)
    if sanitizer is not None:
        sanitizer.restype = ctypes.c_size_t
        sanitizer.argtypes = []
        return sanitizer
    mallinfo2 = process.mallinfo2
    mallinfo2.restype = _MallInfo2
    mallinfo2.argtypes = []

    def in_use():
        info = mallinfo2()
        return info.uordblks + info.hblkhd

    return in_use


def under_sanitizer():
    return hasattr(ctypes.CDLL(None), "__sanitizer_get_current_allocated_bytes")


live_heap_bytes = None


def heap_bytes():
    """Bytes handed out by malloc and not yet freed. With PYTHONMALLOC=malloc
    this counts Python's objects too, byte for byte."""
    global live_heap_bytes
    if live_heap_bytes is None:
        live_heap_bytes = _heap_counter()
    return live_heap_bytes()


def measure(path, runs, warmup_runs, leak=None):
    """Runs `path` `warmup_runs` times, then `runs` more, and tells how the
    watched reference counts, the malloc heap and RSS moved across the
    second stretch. `leak` is called once per call (a control that leaks on
    purpose)."""
    for _ in range(warmup_runs):
        path.run()
        if leak:
            leak(path.calls)
    gc.collect()
    before_refs = refcounts(path)
    before_heap, before_rss = heap_bytes(), rss_bytes()
    for _ in range(runs):
        path.run()
        if leak:
            leak(path.calls)
    gc.collect()
    after_heap, after_rss = heap_bytes(), rss_bytes()
    after_refs = refcounts(path)
    return {
        "calls": runs * path.calls,
        "faults": runs * path.faults,
        "panics": (runs + warmup_runs) * path.panics,
        "ref_changes": {k: after_refs[k] - before_refs[k] for k in before_refs if after_refs[k] != before_refs[k]},
        "heap_growth": after_heap - before_heap,
        "rss_before": before_rss,
        "rss_growth": after_rss - before_rss,
        "unborrowable": unborrowable(path),
    }


def malloc_leak(size):
    """A control leak: `size` bytes from malloc per call, touched so that RSS
    sees them, and never freed."""
    process = ctypes.CDLL(None)
    process.malloc.restype = ctypes.c_void_p
    process.malloc.argtypes = [ctypes.c_size_t]

    def leak(calls):
        for _ in range(calls):
            ctypes.memset(process.malloc(size), 1, size)

    return leak


def main(argv):
    """python measure_paths.py CALLS WARMUP_CALLS [NAME ...] [--leak BYTES]

    Measures the named scenarios (all of them by default) one after the
    other in this process and prints one JSON object by name."""
    leak_bytes = None
    if "--leak" in argv:
        at = argv.index("--leak")
        leak_bytes = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2 :]
    runs, warmup = int(argv[0]), int(argv[1])
    wanted = argv[2:]
    paths = {path.name: path for path in all_paths(wanted or None)}
    chosen = [paths[name] for name in wanted] if wanted else list(paths.values())
    leak = malloc_leak(leak_bytes) if leak_bytes else None
    report = {}
    # The unusable registry needs a process that has not found the real one.
    fresh = [path for path in chosen if path.fresh_process]
    if fresh:
        poison_registry()
        for path in fresh:
            report[path.name] = measure(path, _runs(path, runs), _runs(path, warmup), leak)
        unpoison_registry()
    for path in chosen:
        if not path.fresh_process:
            report[path.name] = measure(path, _runs(path, runs), _runs(path, warmup), leak)
    print(json.dumps({"sanitizer": under_sanitizer(), "paths": report}))


def _runs(path, calls):
    """Runs that make about `calls` calls; dear scenarios make a fifth as
    many, and a leak there is seen by the malloc heap, exact to the byte.
    Where memory is not held steady, only references and borrows are
    measured, which a hundredth as many show."""
    share = 1 if not path.dear else 5 if path.steady_memory else 100
    return max(1, calls // (share * path.calls))


if __name__ == "__main__":
    main(sys.argv[1:])
