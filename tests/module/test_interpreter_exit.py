"""The interpreter exits while a daemon thread is inside a call, parked in
Python code that the call runs. CPython ends such a thread when it tries to
take the interpreter lock back, by unwinding it through the module's frames;
the process must still exit cleanly, every time."""

import concurrent.futures
import subprocess
import sys
import textwrap

import pytest

from child_python import child_environment

RUNS = 20

# Each child parks a daemon thread at one place where the call runs Python
# code, waits until it is there, and exits.
PARKING = """
import sys, threading, time
from hostile_sequences import IndexedSequence, IteratedSequence, raises
parked = threading.Event()

def park(*_):
    parked.set()
    while True:
        time.sleep(0.005)

def start(call):
    def target():
        import zorvane
        call(zorvane._colour_strings_with_newlines_quibrel)
    threading.Thread(target=target, daemon=True).start()
    assert parked.wait(30), "the thread never got to its parking place"
    time.sleep(0.02)
"""

PLACES = {
    "len": """
import numpy as np
start(lambda f: f(np.zeros((2, 2), np.int64), IndexedSequence(["a"], on_len=park)))
""",
    "iter": """
import numpy as np
start(lambda f: f(np.zeros((2, 2), np.int64), IteratedSequence(["a"], on_iter=park)))
""",
    "next": """
import numpy as np
start(lambda f: f(np.zeros((2, 2), np.int64), IteratedSequence(["a"], after=(1, park))))
""",
    "text of an item's error": """
import numpy as np
class Text:
    __str__ = park
start(lambda f: f(np.zeros((2, 2), np.int64), IteratedSequence(["a"], on_iter=raises(TypeError, Text()))))
""",
    "text of a keyword name": """
class Name(str):
    __str__ = park
start(lambda f: f(None, [], **{Name("colours"): 1}))
""",
    "numpy import on the first call": """
class Parking:
    def find_spec(self, name, path=None, target=None):
        if name == "numpy":
            park()
sys.meta_path.insert(0, Parking())
start(lambda f: f(None, []))
""",
}


def _exit_status(source):
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(source)],
        capture_output=True,
        text=True,
        env=child_environment(),
        timeout=120,
    )
    return result.returncode, result.stderr


@pytest.mark.parametrize("place", PLACES)
def test_interpreter_exit_with_a_call_parked_in_python_code(place):
    source = PARKING + PLACES[place]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as runner:
        outcomes = list(runner.map(_exit_status, [source] * RUNS))
    failed = [(status, stderr) for status, stderr in outcomes if status != 0]
    assert not failed, f"{len(failed)} of {RUNS} runs failed; first: {failed[0]}"


# The unwinding itself, made to happen every time: the thread ends inside a
# call's Python code the way CPython ends it (pthread_exit, through ctypes,
# which lets the interpreter lock go first), and the process goes on. Under
# UBSan (make test-sanitized) the entry's handler that lets the unwind
# through must not count as undefined behaviour.
THREAD_ENDED_IN_A_CALL = """
import ctypes, os, threading, time
import numpy as np
import zorvane
from hostile_sequences import IndexedSequence

native_id = []

def end_thread():
    native_id.append(threading.get_native_id())
    ctypes.CDLL(None).pthread_exit(None)

palette = IndexedSequence(["a"], on_len=end_thread)
threading.Thread(target=lambda: zorvane._colour_strings_with_newlines_quibrel(np.zeros((2, 2), np.int64), palette),
                 daemon=True).start()
deadline = time.monotonic() + 30
while not native_id or os.path.exists(f"/proc/self/task/{native_id[0]}"):
    assert time.monotonic() < deadline, "the thread did not end"
    time.sleep(0.01)
print("ended")
os._exit(0)
"""


def test_a_thread_ended_inside_a_call_unwinds_through_the_entry():
    result = subprocess.run([sys.executable, "-c", THREAD_ENDED_IN_A_CALL], capture_output=True, text=True,
                            env=child_environment(), timeout=120)  # fmt: skip
    assert (result.returncode, result.stdout) == (0, "ended\n"), result.stderr[-3000:]


# The picture engine lets the interpreter lock go while it works, so that
# its daemon threads are ended when they take it back at the end of a call:
# that must unwind through the engine as it does through the module, not
# end the process (std::terminate). Each child starts threads that call one
# entry (or prepare(), which calls several) over and over, and exits while
# they are in it.
ENGINE_CALLS_AT_EXIT = """
import sys, threading, time
import numpy as np
from zorvane_picture import _engine, prepare

width, height = 320, 240
pixels = np.random.default_rng(0).integers(0, 256, (height, width, 4), np.uint8)
keys = _engine.keys(pixels, width, height, 4, "truecolor", "none", None)
wide_keys = np.zeros((300, 700), np.int32)  # enough cells for the encoder's bands
CALLS = {
    "keys": lambda: _engine.keys(pixels, width, height, 4, "256", "diffusion", None),
    "convert": lambda: _engine.convert(keys, width, height, "truecolor", "16"),
    "encode": lambda: _engine.encode(wide_keys, 700, 300, "truecolor"),
    "sixel": lambda: _engine.sixel(pixels, width, height, 4, 256, None),
    "runs": lambda: _engine.runs(keys, width, height),
    "prepare": lambda: prepare(pixels, 80, 30, color_system="256"),
}
call = CALLS[sys.argv[1]]
call()
started = threading.Barrier(5)

def loop():
    started.wait()
    while True:
        call()

for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
started.wait(30)
time.sleep(0.01)
"""


@pytest.mark.parametrize("entry", ["keys", "convert", "encode", "sixel", "runs", "prepare"])
def test_interpreter_exit_while_daemon_threads_are_in_an_engine_call(entry):
    def exit_status(_):
        result = subprocess.run([sys.executable, "-c", ENGINE_CALLS_AT_EXIT, entry], capture_output=True, text=True,
                                env=child_environment(), timeout=120)  # fmt: skip
        return result.returncode, result.stderr

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as runner:
        outcomes = list(runner.map(exit_status, range(RUNS)))
    failed = [(status, stderr) for status, stderr in outcomes if status != 0 or stderr]
    assert not failed, f"{len(failed)} of {RUNS} runs failed; first: {failed[0]}"
