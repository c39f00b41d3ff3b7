"""Row pairs rendered on the worker pool: the same result for every worker
count, the first failure in output order, the pool's size from the
environment, forked children and concurrent callers."""

import os
import threading

import numpy as np
import pytest

from child_python import run_python
from outcomes import panic_exception_type

WORKER_COUNTS = [1, 2, 3, 8, 17]

COMPARE_WITH_REFERENCE = """
import numpy as np, zorvane
from reference import ReferenceFailure, render_reference
rng = np.random.default_rng({seed})
palette = [f"rgb({{i}},{{i}},{{i}})" for i in range(37)]
for rows, cols in [(0, 5), (1, 5), (2, 5), (3, 1), (4, 3), (5, 0), (64, 1), (97, 13), (300, 40), (1001, 7)]:
    image = rng.integers(0, len(palette), (rows, cols))
    assert zorvane._colour_strings_with_newlines_quibrel(image, palette) == render_reference(image, palette), (rows, cols)
    if rows >= 6 and cols:
        # Bad values far apart: the first in output order must be named.
        bad = image.copy()
        for r, c in sorted(set(zip(rng.integers(1, rows, 6), rng.integers(0, cols, 6))), reverse=True):
            bad[r, c] = len(palette) + r * cols + c
        try:
            render_reference(bad, palette)
        except ReferenceFailure as expected:
            try:
                zorvane._colour_strings_with_newlines_quibrel(bad, palette)
            except BaseException as e:
                assert e.args == (str(expected),), (e.args, str(expected))
            else:
                raise AssertionError("no failure")
print("ok")
"""


@pytest.mark.parametrize("workers", WORKER_COUNTS)
def test_every_worker_count_gives_the_reference_result(workers):
    result = run_python(
        COMPARE_WITH_REFERENCE.format(seed=workers), env={"ZORVANE_NUM_THREADS": str(workers)}
    )
    assert result.stdout.strip() == "ok", result.stderr[-3000:]


@pytest.mark.parametrize("workers", [2, 8])
def test_upper_pixel_is_named_before_lower_in_every_piece(workers):
    result = run_python(
        """
        import numpy as np, zorvane
        image = np.zeros((400, 3), np.int64)
        image[201, 2] = 50  # lower pixel of row pair 100
        image[200, 2] = 60  # upper pixel of the same cell
        image[399, 0] = 70  # a later row pair
        try:
            zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
        except BaseException as e:
            print(e.args[0])
        """,
        env={"ZORVANE_NUM_THREADS": str(workers)},
    )
    assert result.stdout.strip() == "index out of bounds: the len is 1 but the index is 60"


THREAD_COUNT = """
import os, numpy as np, zorvane
def threads():
    return len(os.listdir("/proc/self/task"))
before = threads()
zorvane._colour_strings_with_newlines_quibrel(np.zeros((0, 0), np.int64), [])
after_first = threads()
os.environ["ZORVANE_NUM_THREADS"] = "5"
os.environ["ZORVANE_NUM_CPUS"] = "6"
zorvane._colour_strings_with_newlines_quibrel(np.zeros((40, 3), np.int64), ["a"])
print(after_first - before, threads() - before)
"""


def cpus():
    return len(os.sched_getaffinity(0))


@pytest.mark.parametrize(
    "primary, secondary, expected",
    [
        ("3", None, 3),
        ("+4", "9", 4),
        ("0", "7", "cpus"),
        ("", "2", 2),
        (" 3", "2", 2),
        ("3 ", "2", 2),
        ("-3", "2", 2),
        ("18446744073709551616", "2", 2),
        ("abc", None, "cpus"),
        (None, "5", 5),
        (None, "0", "cpus"),
        (None, None, "cpus"),
    ],
)
def test_pool_size_from_environment(primary, secondary, expected):
    expected = cpus() if expected == "cpus" else expected
    result = run_python(
        THREAD_COUNT,
        env={"ZORVANE_NUM_THREADS": primary, "ZORVANE_NUM_CPUS": secondary, "OPENBLAS_NUM_THREADS": "1"},
    )
    # The pool starts with the first accepted call, even an empty one, and
    # later changes of the environment change nothing.
    assert result.stdout.split() == [str(expected), str(expected)], result.stderr


def test_forked_child_renders_with_a_fresh_pool():
    result = run_python(
        """
        import os, warnings, numpy as np, zorvane
        warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
        image = np.arange(64 * 5, dtype=np.int64).reshape(64, 5) % 3
        palette = ["a", "b", "c"]
        expected = zorvane._colour_strings_with_newlines_quibrel(image, palette)
        pid = os.fork()
        if pid == 0:
            signal_ok = zorvane._colour_strings_with_newlines_quibrel(image, palette) == expected
            os._exit(0 if signal_ok else 1)
        _, status = os.waitpid(pid, 0)
        print(os.waitstatus_to_exitcode(status))
        """,
        env={"ZORVANE_NUM_THREADS": "4"},
        timeout=60,
    )
    assert result.stdout.strip() == "0", result.stderr


def test_many_python_threads_calling_at_once(render):
    rng = np.random.default_rng(7)
    palette = [f"c{i}" for i in range(50)]
    frames = [rng.integers(0, 50, (int(rows), 9)) for rows in rng.integers(0, 80, 16)]
    expected = [render(frame, palette) for frame in frames]
    failures = []

    def work(index):
        for _ in range(20):
            frame = frames[index % len(frames)]
            if render(frame, palette) != expected[index % len(frames)]:
                failures.append(index)
            if frame.shape[0] >= 2:
                try:
                    render(frame, palette[:1] if frame.max() > 0 else [])
                except panic_exception_type():
                    pass

    threads = [threading.Thread(target=work, args=(i,)) for i in range(12)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_pool_that_cannot_start_fails_every_call():
    # Too little address space for the workers' stacks.
    result = run_python(
        """
        import os, resource, numpy as np, zorvane
        image = np.zeros((4, 2), np.int64)
        before = len(os.listdir("/proc/self/task"))
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 2**20, resource.RLIM_INFINITY))
        for _ in range(2):
            try:
                zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
            except BaseException as e:
                print(type(e).__name__, e.args[0])
        print(len(os.listdir("/proc/self/task")) - before)
        """,
        env={"ZORVANE_NUM_THREADS": "64", "OPENBLAS_NUM_THREADS": "1"},
    )
    first, second, extra_threads = result.stdout.splitlines()
    prefix = "PanicException The global thread pool has not been initialized.: "
    assert first.startswith(prefix) and len(first) > len(prefix), result.stderr
    assert second.startswith(prefix) and "already attempted" in second
    assert extra_threads == "0"
