"""zorvane-show's streams and signals without a terminal: Ctrl-C while it
loads, an output that is full or non-blocking, a non-blocking input with a
slow writer, and an animation into a pipe."""

import contextlib
import fcntl
import os
import subprocess
import time

import numpy as np
import pytest
from PIL import Image

from child_python import run_python
from terminal_cells import ANIMATION, PICTURE, expected_lines, picture_lines
from test_viewer import viewer_command
from test_viewer_limits import viewer_environment

# Sends the process SIGINT as it starts to import `module`: Ctrl-C pressed
# while the viewer loads, at a moment chosen rather than timed.
INTERRUPTING_IMPORT = """
import os, signal, sys

class Interrupt:
    def find_spec(self, name, path=None, target=None):
        if name == {module!r}:
            sys.meta_path.remove(self)
            os.kill(os.getpid(), signal.SIGINT)
        return None

sys.meta_path.insert(0, Interrupt())
"""


@pytest.mark.parametrize(
    "module", ["argparse", "zorvane_picture.options", "PIL.Image", "zorvane_picture._engine", "zorvane_picture.viewer.show"]
)
def test_ctrl_c_while_the_viewer_loads_exits_130_without_a_word(tmp_path, module):
    # Python imports sitecustomize before the script: the hook is in place
    # from the start.
    (tmp_path / "sitecustomize.py").write_text(INTERRUPTING_IMPORT.format(module=module))
    result = subprocess.run([*viewer_command(), "--loop", str(ANIMATION)], capture_output=True, timeout=60,
                            env=viewer_environment(PYTHONPATH=str(tmp_path)))  # fmt: skip
    assert (result.returncode, result.stderr.decode()) == (130, "")
    assert result.stdout == b""


def test_ctrl_c_that_python_cannot_raise_where_it_lands_still_ends_the_animation():
    # SIGINT arrives while Python runs a weakref callback, as it may while a
    # frame is decoded: Python reports the KeyboardInterrupt raised there as
    # ignored and carries on. The viewer must still end, at its next write.
    result = run_python(
        f"""
        import os, signal, sys, weakref
        import zorvane_picture.input.animation as animation
        from zorvane_picture.viewer.main import main

        made = animation.decode_frame
        calls = 0

        class Decoded:
            pass

        def decode_frame(*arguments):
            global calls
            calls += 1
            if calls == 3:
                def collected(reference):
                    os.kill(os.getpid(), signal.SIGINT)
                    [step for step in range(1000)]  # the handler runs here
                decoded = Decoded()
                reference = weakref.ref(decoded, collected)
                del decoded
            return made(*arguments)

        animation.decode_frame = decode_frame
        sys.exit(main(["--loop", "3", {str(ANIMATION)!r}]))
        """,
        env=viewer_environment(),
    )
    assert (result.returncode, result.stderr) == (130, "")
    # The two frames before.
    assert result.stdout.count("\x1b[24F") == 1


@pytest.fixture(scope="module")
def noise(tmp_path_factory):
    """300x200 pixels of noise: about a megabyte of escape sequences, far
    more than a pipe holds."""
    path = tmp_path_factory.mktemp("streams") / "noise.png"
    Image.fromarray(np.random.default_rng(1).integers(0, 256, (200, 300, 3), np.uint8)).save(path)
    return path


def test_a_full_output_is_one_line_and_status_1(noise):
    with open("/dev/full", "wb") as full:
        result = subprocess.run([*viewer_command(), "--width", "300", str(noise), str(noise)], stdout=full,
                                stderr=subprocess.PIPE, env=viewer_environment(), timeout=60)  # fmt: skip
    assert result.returncode == 1
    assert result.stderr.decode() == "zorvane-show: cannot write to the output: No space left on device\n"


def set_non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def test_a_non_blocking_output_gets_the_whole_picture(noise):
    expected = subprocess.run([*viewer_command(), "--width", "300", str(noise)], capture_output=True,
                              env=viewer_environment(), timeout=60).stdout  # fmt: skip
    assert len(expected) > 500_000
    read_end, write_end = os.pipe()
    # The flag belongs to the pipe, shared with the child: as a parent that
    # set it for itself hands the pipe on.
    set_non_blocking(write_end)
    process = subprocess.Popen([*viewer_command(), "--width", "300", str(noise)], stdout=write_end,
                               stderr=subprocess.PIPE, env=viewer_environment())  # fmt: skip
    os.close(write_end)
    with open(read_end, "rb") as output:
        time.sleep(0.5)  # a slow reader: the pipe fills and stays full
        drawn = output.read()
    assert (process.wait(timeout=60), process.stderr.read()) == (0, b"")
    process.stderr.close()
    assert drawn == expected


def test_a_non_blocking_input_with_a_slow_writer_is_read_whole():
    data = PICTURE.read_bytes()
    read_end, write_end = os.pipe()
    set_non_blocking(read_end)
    process = subprocess.Popen([*viewer_command(), "--width", "80", "-"], stdin=read_end, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=viewer_environment())  # fmt: skip
    os.close(read_end)
    # A viewer that gave up early closed the pipe: what it said is below.
    with open(write_end, "wb", buffering=0) as writer, contextlib.suppress(BrokenPipeError):
        for start in range(0, len(data), len(data) // 4 + 1):
            time.sleep(0.2)
            writer.write(data[start : start + len(data) // 4 + 1])
    drawn, stderr = process.communicate(timeout=60)
    assert (process.returncode, stderr) == (0, b"")
    assert picture_lines(drawn.decode()) == expected_lines(Image.open(PICTURE))


@pytest.fixture(scope="module")
def slow_frames(tmp_path_factory):
    """Two frames of two seconds each."""
    path = tmp_path_factory.mktemp("slow") / "slow.gif"
    frames = [Image.new("RGB", (4, 2), colour) for colour in ((200, 0, 0), (0, 0, 200))]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=2000, loop=0)
    return path


@pytest.mark.parametrize(
    "arguments, frames, seconds",
    [
        # Into a pipe, the first frame only: nothing to wait for.
        ([], 1, (0, 1.5)),
        # The first frame's time, not the last's.
        (["--frames", "2"], 2, (2, 3.5)),
    ],
)
@pytest.mark.timing
def test_the_last_frame_written_is_not_waited_out(slow_frames, arguments, frames, seconds):
    started = time.monotonic()
    result = subprocess.run([*viewer_command(), *arguments, str(slow_frames)], capture_output=True,
                            env=viewer_environment(), timeout=60)  # fmt: skip
    elapsed = time.monotonic() - started
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout.count(b"\x1b[1F") == frames - 1
    assert seconds[0] <= elapsed < seconds[1], elapsed
