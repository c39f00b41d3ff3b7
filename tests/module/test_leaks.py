"""No call leaks, whichever way it ends: every scenario of call_paths and
engine_paths is run by measure_paths tens of thousands of times after a
warm-up, and across those runs

* the reference counts of its inputs (arrays, palettes, their items, the
  hostile sequence objects) stay exactly where they were,
* the arrays can be borrowed exclusively afterwards (every read borrow was
  given back),
* the bytes malloc has handed out stay put: the children run with
  PYTHONMALLOC=malloc, so this counts Python's objects and the module's
  native allocations alike, to the byte,
* and the resident set size stays put too.

A control scenario leaks 64 bytes per call on purpose and must be caught by
both measures: the tolerances are far below what such a leak adds up to.

Scenarios run in a few child processes at once; their failure reports go to
a file, never to the test output."""

import json
import tempfile

import pytest

from child_python import sanitizer_options, start_python
from measure_paths import all_paths

CALLS = 30_000  # per cheap scenario; dear ones make a fifth as many
WARMUP_CALLS = 3_000
HEAP_TOLERANCE = 128 * 1024  # bytes; the observed noise is under 50 KiB
RSS_TOLERANCE = 512 * 1024
CONTROL_LEAK = 64  # bytes per call
GROUPS = 3

PATHS = all_paths()
NAMES = [path.name for path in PATHS]
STEADY_MEMORY = {path.name: path.steady_memory for path in PATHS}
EXPECTED_PANICS = {path.name: path.panics for path in PATHS}

CHILD = """
import sys
import measure_paths
measure_paths.main(sys.argv[1:])
"""

ENV = {
    "PYTHONMALLOC": "malloc",
    # Under AddressSanitizer freed memory waits in a quarantine that would
    # grow RSS; the exact heap count is unaffected either way.
    "ASAN_OPTIONS": sanitizer_options("quarantine_size_mb=0:thread_local_quarantine_size_kb=0"),
    "ZORVANE_BACKTRACE": None,
}


class Child:
    def __init__(self, names, extra=()):
        self.stderr = tempfile.TemporaryFile("w+")
        self.names = names
        self.process = start_python(
            CHILD, env=ENV, stderr=self.stderr, args=[str(CALLS), str(WARMUP_CALLS), *names, *extra]
        )

    def result(self):
        stdout, _ = self.process.communicate(timeout=600)
        self.stderr.seek(0)
        stderr = self.stderr.read()
        assert self.process.returncode == 0, stderr[-4000:]
        return json.loads(stdout), stderr


@pytest.fixture(scope="module")
def measured():
    """Every scenario measured, and the control with its deliberate leak."""
    children = [Child(NAMES[i::GROUPS]) for i in range(GROUPS)]
    control = Child(["ok_contiguous", "panic_resumed_from_len"], ["--leak", str(CONTROL_LEAK)])
    reports, panics, sanitizer = {}, 0, False
    for child in children:
        report, stderr = child.result()
        reports.update(report["paths"])
        sanitizer = report["sanitizer"]
        panics += stderr.count("panicked at")
    control_report, _ = control.result()
    return {"paths": reports, "sanitizer": sanitizer, "panics": panics, "control": control_report["paths"]}


@pytest.mark.parametrize("name", NAMES)
def test_no_leak(measured, name):
    report = measured["paths"][name]
    assert report["calls"] >= (5_000 if STEADY_MEMORY[name] else 250)
    assert report["ref_changes"] == {}, "reference counts moved"
    assert report["unborrowable"] == [], "a read borrow was not given back"
    if STEADY_MEMORY[name]:
        assert abs(report["heap_growth"]) <= HEAP_TOLERANCE, report
        if not measured["sanitizer"]:
            assert report["rss_growth"] <= RSS_TOLERANCE, report


def test_each_internal_failure_wrote_one_report(measured):
    expected = sum(report["panics"] for report in measured["paths"].values())
    assert expected > 50_000
    assert measured["panics"] == expected


@pytest.mark.parametrize("name", ["ok_contiguous", "panic_resumed_from_len"])
def test_a_leak_of_64_bytes_per_call_is_caught(measured, name):
    report = measured["control"][name]
    # Other memory comes and goes meanwhile: the leak shows up to noise.
    assert report["heap_growth"] >= 0.9 * CONTROL_LEAK * report["calls"] > 2 * HEAP_TOLERANCE
    if not measured["sanitizer"] and report["calls"] >= CALLS:
        assert report["rss_growth"] > 3 * RSS_TOLERANCE
