"""zorvane-show's entry: the console script's, and python -m zorvane_picture's.

Loading the viewer takes most of its start-up (argparse, Pillow, the
engine). Ctrl-C meanwhile ends it at once, with the shell's status for it
and no traceback: nothing has been drawn, so there is nothing to restore.
Left to Python, the KeyboardInterrupt would come out of whichever import it
hit, or, raised inside one of the import system's weakref callbacks, be
ignored and leave an animation playing. The viewer's terminal takes Ctrl-C
over once drawing starts.
"""

from __future__ import annotations

import os
import signal

# Not typing's: that import would widen the moment when Ctrl-C still
# prints a traceback.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from types import FrameType


def _interrupted_while_loading(signum: int, frame: FrameType | None) -> None:
    os._exit(128 + signum)


def run() -> None:
    """Runs zorvane-show and exits with its status."""
    signal.signal(signal.SIGINT, _interrupted_while_loading)
    from .main import run as run_viewer

    run_viewer()
