"""Internal failures: the report on the process's standard error, the
PanicException that reaches Python, the resuming rule, and the few cases
that end the process."""

import re
import signal
import threading

import numpy as np
import pytest

from child_python import run_python
from outcomes import panic_exception_type

POSITION = r"src/[\w/]+\.cpp:\d+:\d+"
NOTE = "note: run with `ZORVANE_BACKTRACE=1` environment variable to display a backtrace\n"
FAILING_CALL = """
import numpy as np, zorvane
def fail(upper, lower):
    try:
        zorvane._colour_strings_with_newlines_quibrel(np.array([[upper], [lower]], np.int64), ["a"])
    except BaseException as e:
        print(type(e).__name__, e.args)
"""


def report(message, position=POSITION):
    return rf"\nthread '<unnamed>' panicked at ({position}):\n{re.escape(message)}\n"


def test_report_format_and_the_note_written_once():
    result = run_python(FAILING_CALL + "fail(1, 0)\nfail(0, 2)\n", env={"ZORVANE_BACKTRACE": None})
    expected = (
        report("index out of bounds: the len is 1 but the index is 1")
        + re.escape(NOTE)
        + report("index out of bounds: the len is 1 but the index is 2")
    )
    match = re.fullmatch(expected, result.stderr)
    assert match, result.stderr
    # The upper and the lower lookups are told apart by their positions.
    assert match.group(1) != match.group(2)
    assert result.stdout.splitlines() == [
        "PanicException ('index out of bounds: the len is 1 but the index is 1',)",
        "PanicException ('index out of bounds: the len is 1 but the index is 2',)",
    ]


@pytest.mark.parametrize("setting, machinery_shown", [("full", True), ("1", False), ("yes", False)])
def test_backtrace_setting(setting, machinery_shown):
    result = run_python(FAILING_CALL + "fail(5, 0)\nfail(6, 0)\n", env={"ZORVANE_BACKTRACE": setting})
    assert "note:" not in result.stderr
    assert result.stderr.count("stack backtrace:\n") == 2
    backtrace = result.stderr.split("stack backtrace:\n")[1]
    assert re.match(r"  0: ", backtrace), backtrace
    assert ("raise_internal_failure" in backtrace) == machinery_shown, backtrace


# Leaves room for the module's own cells but not for the result list.
LIST_TOO_LONG = """
import resource, numpy as np, zorvane
image = np.broadcast_to(np.zeros(1, np.int64), (2, 10**8))
zorvane._colour_strings_with_newlines_quibrel(image[:, :4], ["a"])
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 500_000_000, resource.RLIM_INFINITY))
try:
    zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
except BaseException as e:
    print(type(e).__name__, e.args[0])
"""

NUMPY_MISSING = """
import sys
class NoNumpy:
    def find_spec(self, name, path=None, target=None):
        if name == "numpy":
            raise ImportError("no NumPy here")
sys.meta_path.insert(0, NoNumpy())
import zorvane
try:
    zorvane._colour_strings_with_newlines_quibrel(None, [])
except BaseException as e:
    print(type(e).__name__, e.args[0][:40])
"""


@pytest.mark.parametrize(
    "script, first_frame",
    [
        (FAILING_CALL + "fail(5, 0)\n", "index_out_of_bounds"),
        # With debug information the inlined check itself is named.
        (LIST_TOO_LONG, "(make_result_list|require_object)"),
        (NUMPY_MISSING, "extract_image"),
    ],
    ids=["raised", "Python API call failed", "failed with context"],
)
def test_short_backtrace_starts_at_the_code_that_failed(script, first_frame):
    # The short form hides the failure machinery by the names of its
    # functions: a renamed one would show up here as the first frame.
    result = run_python(script, env={"ZORVANE_BACKTRACE": "1", "ZORVANE_NUM_THREADS": "1"})
    assert result.stdout.startswith("PanicException"), result.stdout + result.stderr
    backtrace = result.stderr.split("stack backtrace:\n")[1]
    # Qualified from the symbol table, or bare from debug information.
    assert re.match(rf"  0: (zorvane::(\(anonymous namespace\)::)?)?{first_frame}\b", backtrace), backtrace


def test_backtrace_setting_is_read_once():
    result = run_python(
        FAILING_CALL + "import os\nfail(5, 0)\nos.environ['ZORVANE_BACKTRACE'] = 'full'\nfail(6, 0)\n",
        env={"ZORVANE_BACKTRACE": "0"},
    )
    assert "stack backtrace" not in result.stderr
    assert result.stderr.count("note:") == 1


def test_panic_exception_class(render):
    cls = panic_exception_type()
    with pytest.raises(cls) as caught:
        render(np.array([[3], [0]], np.int64), ["a"])
    error = caught.value
    assert cls.__name__ == "PanicException"
    assert cls.__module__ == "zorvane_runtime"
    assert cls.__bases__ == (BaseException,)
    assert not isinstance(error, Exception)
    assert error.args == ("index out of bounds: the len is 1 but the index is 3",)
    assert str(error) == error.args[0]
    assert cls.__doc__.startswith("\n")
    assert cls.__doc__.endswith(
        "\n\nLike SystemExit, this exception is derived from BaseException so that\n"
        "it will typically propagate all the way through the stack and cause the\n"
        "Python interpreter to exit.\n"
    )
    first_paragraph = cls.__doc__[1:].split("\n\n")[0]
    assert "\n" not in first_paragraph and first_paragraph.endswith(".")


def test_except_exception_does_not_catch_it(render):
    with pytest.raises(BaseException) as caught:
        try:
            render(np.array([[3], [0]], np.int64), ["a"])
        except Exception:  # noqa: BLE001 - the point of the test
            pytest.fail("PanicException was caught as an Exception")
    assert type(caught.value) is panic_exception_type()


def test_one_class_for_every_failure_across_threads(render):
    classes = []

    def fail():
        try:
            render(np.array([[9], [0]], np.int64), [])
        except BaseException as e:  # noqa: BLE001
            classes.append(type(e))

    threads = [threading.Thread(target=fail) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(classes) == 8
    assert all(cls is panic_exception_type() for cls in classes)


def test_module_keeps_working_after_a_failure(render):
    image = np.array([[0, 1], [1, 2]], np.int64)
    with pytest.raises(panic_exception_type()):
        render(image, ["a", "b"])
    assert render(image, ["a", "b", "c"]) == ["b on a", "c on b", "\n"]


RESUMING = """
import numpy as np, zorvane
from hostile_sequences import IndexedSequence
image = np.array([[0, 1], [1, 0]], np.int64)

def inner_panic():
    zorvane._colour_strings_with_newlines_quibrel(np.array([[7], [0]], np.int64), ["x"])

def run(raise_in_len):
    try:
        print(zorvane._colour_strings_with_newlines_quibrel(image, IndexedSequence(["a", "b"], on_len=raise_in_len)))
    except BaseException as e:
        print(type(e).__name__, e.args)
"""


def test_panic_let_through_by_python_code_resumes():
    result = run_python(RESUMING + "run(inner_panic)\n")
    assert result.stdout.splitlines() == [
        "PanicException ('index out of bounds: the len is 1 but the index is 7',)"
    ]
    stderr = result.stderr
    inner_report = stderr.index("index out of bounds: the len is 1 but the index is 7\n")
    banner = re.search(r"^--- .* ---\nPython stack trace below:\n", stderr, re.MULTILINE)
    assert banner and banner.start() > inner_report, stderr
    traceback = stderr[banner.end():]
    assert "Traceback (most recent call last):" in traceback
    assert "inner_panic" in traceback
    # No second report: the failure resumed, it was not raised anew.
    assert stderr.count("panicked at") == 1


@pytest.mark.parametrize(
    "raiser",
    [
        "lambda: (_ for _ in ()).throw(ValueError('len'))",
        "lambda: (_ for _ in ()).throw(type(sub)('sub'))",
    ],
)
def test_other_errors_in_len_are_dropped_silently(raiser):
    setup = (
        "try:\n    inner_panic()\nexcept BaseException as e:\n"
        "    sub = type('Sub', (type(e),), {})('made')\n"
    )
    result = run_python(RESUMING + setup + f"run({raiser})\n")
    assert result.stdout.splitlines() == ["['b on a', 'a on b', '\\n']"]
    assert "---" not in result.stderr
    assert result.stderr.count("panicked at") == 1  # only the setup's failure


def test_gigantic_broadcast_array_ends_in_an_exception():
    result = run_python(
        """
        import numpy as np, zorvane
        image = np.broadcast_to(np.zeros(1, np.int64), (2, 10**13))
        try:
            zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
        except BaseException as e:
            print(type(e).__name__, e.args[0])
        print(zorvane._colour_strings_with_newlines_quibrel(image[:, :1], ["a"]))
        """
    )
    failure, after = result.stdout.splitlines()
    match = re.fullmatch(r"PanicException memory allocation of (\d+) bytes failed", failure)
    assert match and int(match.group(1)) >= 2 * 10**13, result.stdout + result.stderr
    assert after == "['a on a', '\\n']"


def test_python_api_call_failure_prints_the_error_and_ends_the_call():
    result = run_python(LIST_TOO_LONG, env={"ZORVANE_NUM_THREADS": "1"})
    assert result.stdout.splitlines() == ["PanicException Python API call failed"], result.stderr
    assert "MemoryError" in result.stderr
    assert "Python API call failed" in result.stderr


FAULT_BUILD_CALL = FAILING_CALL + "fail(0, 5)\nprint('survived')\n"


@pytest.mark.parametrize(
    "point, script, status, stdout, stderr_fragments",
    [
        # The fatal cases: the process ends, after saying what it still can.
        (
            "panic_class",
            FAULT_BUILD_CALL,
            -signal.SIGABRT,
            [],
            [
                "Failed to initialize new exception type.: PythonError(type=<class 'RuntimeError'>, "
                "value=RuntimeError('injected: the exception class cannot be made')",
                "uncaught panic at ffi boundary\nstack backtrace:\n",
            ],
        ),
        ("report", FAULT_BUILD_CALL, -signal.SIGABRT, [], ["thread panicked while processing panic. aborting.\n"]),
        (
            "release",
            FAULT_BUILD_CALL,
            -signal.SIGABRT,
            [],
            [
                "index out of bounds",
                "injected failure while releasing the image\nstack backtrace:\n",
            ],
        ),
        ("foreign", FAULT_BUILD_CALL, -signal.SIGABRT, [], ["fatal runtime error: "]),
        # An error of the length hint is taken and compared with PanicException
        # while the class does not exist yet: making it then would fail here,
        # and taking that failure's error would come back to making it.
        ("panic_class", RESUMING + "run(lambda: 1 / 0)\n", 0, ["['b on a', 'a on b', '\\n']"], []),
        # Out of memory in the call raises MemoryError, and the process goes on.
        (
            "bad_alloc",
            FAILING_CALL + "fail(0, 0)\nfail(0, 5)\nprint('survived')\n",
            0,
            ["MemoryError ()", "MemoryError ()", "survived"],
            [],
        ),
        # Without a chosen fault the test build behaves as the released one.
        (
            None,
            FAULT_BUILD_CALL,
            0,
            ["PanicException ('index out of bounds: the len is 1 but the index is 5',)", "survived"],
            ["index out of bounds: the len is 1 but the index is 5\n"],
        ),
    ],
    ids=[
        "fatal: the exception class cannot be made",
        "fatal: a report fails half way",
        "fatal: a release fails while unwinding",
        "fatal: a foreign C++ exception",
        "length hint errors taken before the exception class exists never make it",
        "out of memory in the call",
        "no fault chosen",
    ],
)
def test_fault_points_of_the_test_build(fault_build, point, script, status, stdout, stderr_fragments):
    result = run_python(script, env={"ZORVANE_INJECT_FAULT": point}, module_dir=fault_build)
    assert result.returncode == status, result.stdout + result.stderr[-2000:]
    assert result.stdout.splitlines() == stdout, result.stdout + result.stderr[-2000:]
    position = 0
    for fragment in stderr_fragments:
        position = result.stderr.index(fragment, position)
