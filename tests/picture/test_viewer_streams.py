"""zorvane-show's streams and signals without a terminal: Ctrl-C while it
loads, an output that is full or non-blocking, a non-blocking input with a
slow writer, and an animation into a pipe."""

import fcntl
import os
import signal
import subprocess
import textwrap
import time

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


@pytest.mark.parametrize("module", ["argparse", "zorvane_picture.options", "numpy", "PIL.Image", "zorvane_picture.show"])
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
        import zorvane_picture.playback as playback
        from zorvane_picture.viewer import main

        made = playback.frame_at
        calls = 0

        class Decoded:
            pass

        def frame_at(*arguments):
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

        playback.frame_at = frame_at
        sys.exit(main(["--loop", "3", {str(ANIMATION)!r}]))
        """,
        env=viewer_environment(),
    )
    assert (result.returncode, result.stderr) == (130, "")
    # The two frames before.
    assert result.stdout.count("\x1b[24F") == 1
