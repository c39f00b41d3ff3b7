"""The module under load: many Python threads at once around one shared
array and a writer that borrows it exclusively, forks while other threads
call, sub-interpreters refused while calls go on, and a short run of the
soak (scripts/soak; `make soak` runs the long one)."""

import os
import re
import subprocess
import sys
import threading

import numpy as np
import pytest

from child_python import run_python, sanitizer_options
from outcomes import panic_exception_type
from reference import render_reference
from registry import can_borrow_exclusively, exclusive, release_exclusive

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_exclusive_writer_never_overlaps_a_call(render):
    """Callers render one shared array; a writer takes the exclusive borrow,
    poisons the array with an out-of-range value, restores it and lets go.
    No call may ever see the poison: a call either renders the clean array
    or is refused because the writer holds the borrow."""
    palette = [f"shared{i}" for i in range(5)]
    image = (np.arange(40 * 9, dtype=np.int64).reshape(40, 9) * 3) % 5
    clean = image.copy()
    expected = render_reference(image, palette)
    panic = panic_exception_type()
    stop = threading.Event()
    problems, counts = [], {"rendered": 0, "refused": 0, "writes": 0}
    lock = threading.Lock()

    def caller(view):
        want = render_reference(clean[view], palette)
        while not stop.is_set():
            try:
                got = render(image[view], palette)
            except panic as error:
                key = "refused"
                if "already borrowed" not in error.args[0]:
                    problems.append(error.args[0])
            else:
                key = "rendered"
                if got != want:
                    problems.append("a call rendered the array while it was written")
            with lock:
                counts[key] += 1

    def writer():
        while not stop.is_set():
            if exclusive(image) == 0:
                image[7, 3] = 99
                os.sched_yield()  # invite a call in while the poison is there
                image[7, 3] = clean[7, 3]
                release_exclusive(image)
                with lock:
                    counts["writes"] += 1

    views = [np.s_[:, :], np.s_[::-1, :], np.s_[4:20, 1:], np.s_[:, ::2]] * 2
    threads = [threading.Thread(target=caller, args=(view,)) for view in views]
    threads.append(threading.Thread(target=writer))
    switch = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    try:
        for thread in threads:
            thread.start()
        stop.wait(2.0)
        stop.set()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(switch)
    assert problems == []
    assert counts["rendered"] > 100 and counts["refused"] > 0 and counts["writes"] > 10, counts
    assert can_borrow_exclusively(image)
    assert render(image, palette) == expected


FORKING = """
import os, signal, threading, time, warnings
import numpy as np, zorvane
from reference import render_reference
warnings.simplefilter("ignore", DeprecationWarning)  # fork with threads running
render = zorvane._colour_strings_with_newlines_quibrel
palette = [f"fork{i}" for i in range(6)]
images = [np.arange(r * 7, dtype=np.int64).reshape(r, 7) % 6 for r in (2, 9, 64, 301)]
wanted = [render_reference(image, palette) for image in images]
stop = threading.Event()
errors = []

def call_forever(i):
    while not stop.is_set():
        for image, want in zip(images, wanted):
            if render(image[i % 2:], palette) != render_reference(image[i % 2:], palette):
                errors.append("parent thread saw a wrong result")
        try:
            render(np.array([[9], [0]], np.int64), palette)
        except BaseException as e:
            if type(e).__name__ != "PanicException":
                errors.append(repr(e))

threads = [threading.Thread(target=call_forever, args=(i,)) for i in range(4)]
for t in threads:
    t.start()
children = []
for n in range(FORKS):
    time.sleep(0.02)
    pid = os.fork()
    if pid == 0:
        signal.alarm(30)  # a deadlocked child fails instead of hanging
        try:
            ok = all(render(image, palette) == want for image, want in zip(images, wanted))
            t = threading.Thread(target=lambda: render(images[3], palette))
            t.start(); t.join()
            os._exit(0 if ok else 3)
        except BaseException:
            os._exit(4)
    children.append(pid)
statuses = [os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) for pid in children]
stop.set()
for t in threads:
    t.join()
print("statuses", sorted(set(statuses)), len(statuses))
print("errors", errors[:3])
"""


def test_forked_children_render_while_parent_threads_call():
    result = run_python(FORKING.replace("FORKS", "24"), env={"ZORVANE_NUM_THREADS": "4"}, timeout=180)
    assert result.returncode == 0, result.stderr[-3000:]
    lines = result.stdout.splitlines()
    assert lines == ["statuses [0] 24", "errors []"], result.stdout + result.stderr[-3000:]


SUBINTERPRETERS = """
import threading, time
import numpy as np, zorvane
from reference import render_reference
from subinterpreters import import_in_subinterpreter
render = zorvane._colour_strings_with_newlines_quibrel
palette = ["sub0", "sub1", "sub2"]
image = np.arange(30 * 4, dtype=np.int64).reshape(30, 4) % 3
want = render_reference(image, palette)
stop = threading.Event()
calls, wrong = [0], []

def call_forever():
    while not stop.is_set():
        if render(image, palette) != want:
            wrong.append(1)
        calls[0] += 1
        time.sleep(0.0005)  # lets the interpreter being made have the GIL too

threads = [threading.Thread(target=call_forever) for _ in range(3)]
for t in threads:
    t.start()
refusals = []
for _ in range(ATTEMPTS):
    failure = import_in_subinterpreter("zorvane", "legacy")
    refusals.append(failure is not None and failure[0] == "ImportError"
                    and "sub-interpreters" in failure[1])
stop.set()
for t in threads:
    t.join()
print(all(refusals), len(refusals), calls[0] > 0, wrong == [])
"""


def test_sub_interpreters_are_refused_while_calls_go_on():
    result = run_python(SUBINTERPRETERS.replace("ATTEMPTS", "6"))
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.split() == ["True", "6", "True", "True"], result.stdout + result.stderr[-3000:]


def test_short_soak_with_one_and_many_workers():
    soak = os.path.join(ROOT, "scripts", "soak")
    if not os.path.isfile(soak):
        pytest.skip("not a source tree: no scripts/soak")
    env = dict(os.environ)
    env.update(SOAK_SECONDS="10", SOAK_WORKERS=f"1,{2 * len(os.sched_getaffinity(0))}", SOAK_THREADS="4")
    options = sanitizer_options("quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
    if options:
        env["ASAN_OPTIONS"] = options
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    result = subprocess.run(
        [sys.executable, soak],
        capture_output=True,
        text=True,
        env=env,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    runs = re.findall(r"pool of +(\d+) worker\(s\): .* (\d+) calls \((\d+) failing, (\d+) internal", result.stdout)
    assert len(runs) == 2, result.stdout
    for _, calls, failing, internal in runs:
        assert int(calls) > 1000 and 0 < int(internal) < int(failing) < int(calls), result.stdout
    assert result.stdout.rstrip().endswith("soak passed")
