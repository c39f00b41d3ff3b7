"""The terminal driver's modes while pictures are drawn.

By default a terminal echoes what is typed, wherever the output has got to:
a key, or the "^C" of Ctrl-C, pressed while an escape sequence is on its way
lands inside it and the rest of the sequence shows as text. And when Ctrl-C,
Ctrl-\\ or Ctrl-Z is typed, the driver drops the output it holds (unless
NOFLSH is set), cutting a sequence short. So while pictures are drawn the
terminal echoes nothing and keeps its output; once drawing ends, both modes
are given back, and what was typed meanwhile is dropped after those keys, as
the driver itself would have done.
"""

from __future__ import annotations

import os
import signal
import termios

#: The local modes changed while drawing: echo off, output kept on signals.
_CHANGED = termios.ECHO | termios.NOFLSH
_WHILE_DRAWING = termios.NOFLSH
_LOCAL_MODES = 3  # the lflag in tcgetattr()'s list


class DrawingModes:
    """Changes and gives back the modes of the terminal on `fd`."""

    def __init__(self, fd: int) -> None:
        self.fd = fd
        #: The changed modes' bits as they were found, while they are changed.
        self._found: int | None = None

    @property
    def changed(self) -> bool:
        """Whether the modes are changed now: the terminal echoes nothing."""
        return self._found is not None

    def enter(self) -> None:
        """Changes the modes, when the program is in the terminal's
        foreground: in the background, the terminal belongs to another."""
        try:
            if os.tcgetpgrp(self.fd) != os.getpgrp():
                return
            attributes = termios.tcgetattr(self.fd)
        except (OSError, termios.error):
            return
        local = attributes[_LOCAL_MODES]
        if local & _CHANGED == _WHILE_DRAWING:
            return
        if self._found is None:
            self._found = local & _CHANGED
        attributes[_LOCAL_MODES] = (local & ~_CHANGED) | _WHILE_DRAWING
        if not self._set(attributes, termios.TCSANOW):
            self._found = None

    def leave(self, drop_input: bool = False) -> None:
        """Gives the modes back; `drop_input` also discards what was typed and
        not read, after a key that sends a signal."""
        found, self._found = self._found, None
        if found is None:
            return
        try:
            attributes = termios.tcgetattr(self.fd)
        except (OSError, termios.error):
            return
        attributes[_LOCAL_MODES] = (attributes[_LOCAL_MODES] & ~_CHANGED) | found
        self._set(attributes, termios.TCSAFLUSH if drop_input else termios.TCSANOW)

    def _set(self, attributes: list[int | list[bytes | int]], when: int) -> bool:
        # Stopped and sent to the background meanwhile, the program would be
        # stopped again by SIGTTOU for changing the modes; held back, the
        # change is made.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTTOU})
        try:
            termios.tcsetattr(self.fd, when, attributes)
        except (OSError, termios.error):
            return False
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return True
