"""The viewer's terminal: what it can show, and leaving it as it was found.

Pictures are written a few whole lines at a time, and the signals that end
or stop the program wait while a piece is written, so that Ctrl-C, SIGTERM
or Ctrl-Z never cut a line in the middle of a character or an escape
sequence; an animation's frame is written whole, so that the cursor is
below it whenever drawing ends. They wait a moment only: an output that
takes nothing more (a pipe nobody reads, a terminal stopped with Ctrl-S)
must not keep the program from ending. While pictures are drawn the
terminal echoes nothing and keeps its output on Ctrl-C (modes.py). Every
way out (the end, an error, Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, Ctrl-Z)
resets the colours, shows the cursor and gives the terminal its modes back;
Ctrl-Z's SIGCONT hides the cursor again where an animation plays on.
"""

from __future__ import annotations

import contextlib
import os
import signal
import sys
from collections.abc import Iterator
from types import FrameType

from .modes import DrawingModes
from .sequences import BEGIN_SYNCHRONIZED, END_SYNCHRONIZED, HIDE_CURSOR, RESET, SHOW_CURSOR
from .streams import ready_for_writing, write_all

#: Bytes written with signals held back: a few lines of a wide picture.
WRITE_PIECE = 1 << 16
#: How long a signal that ends or stops the program waits for the piece
#: being written, in seconds; past it, the output is taken to be stuck.
SIGNAL_GRACE = 0.5
#: How long the last reset waits for an output that takes nothing.
RESTORE_WAIT = 0.2

# Signals that end the program as a terminal's user would end it.
_ENDING = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


class Ended(Exception):
    """A signal asked the program to end; `status` is the shell's 128 + signal."""

    def __init__(self, signum: int) -> None:
        super().__init__(signal.Signals(signum).name)
        self.signum = signum
        self.status = 128 + signum


class OutputFailed(Exception):
    """The output refused what was written (a full disk, an I/O error); the
    message is one line, meant for the user."""


def _ending(signum: int) -> BaseException:
    return KeyboardInterrupt() if signum == signal.SIGINT else Ended(signum)


class Terminal:
    """Output to file descriptor `fd`, which may or may not be a terminal."""

    def __init__(self, fd: int) -> None:
        self.fd = fd
        self.is_terminal = os.isatty(fd)
        self.modes = DrawingModes(fd)
        self.cursor_hidden = False
        #: While a synchronized update is written: ended by restore() if
        #: the write is cut short, or the terminal would wait for its end.
        self.synchronizing = False
        #: Set when the program was resumed after a stop, and when the
        #: terminal's size changed: what an animation drew may have moved or
        #: been reflowed, so it starts afresh. Whoever acts on them clears them.
        self.resumed = False
        self.resized = False
        #: The signal that asked the program to end, once one has.
        self.ending: int | None = None
        #: While a piece is written: the signal waiting for it to be out.
        self._writing = False
        self._waiting: int | None = None
        #: What ends a sequence that a piece cut short left open (a picture's),
        #: set while such a piece is written; written first on restore().
        self.cut_end = b""
        self._cut_open = b""

    def write(self, data: bytes, whole: bool = False) -> None:
        """Writes `data` in pieces that end at line ends, each whole with the
        ending and stopping signals held back until it is out; `whole` writes
        it as one piece."""
        if self.ending is not None:
            raise _ending(self.ending)
        if whole:
            self._write_whole(memoryview(data))
            return
        start = 0
        while start < len(data):
            end = data.rfind(b"\n", start, start + WRITE_PIECE) + 1
            if end <= start:
                found = data.find(b"\n", start + WRITE_PIECE)
                end = len(data) if found < 0 else found + 1
            self._write_whole(memoryview(data)[start:end])
            start = end

    def write_synchronized(self, data: bytes) -> None:
        """Writes `data` whole as one synchronized update, which the terminal
        shows all at once."""
        self.synchronizing = True
        self.write(BEGIN_SYNCHRONIZED + data + END_SYNCHRONIZED, whole=True)
        self.synchronizing = False

    def _write_whole(self, piece: memoryview) -> None:
        # A signal that comes meanwhile waits (see _end, _suspend): acted on
        # once the piece is out, or after SIGNAL_GRACE by _overdue.
        self._writing = True
        try:
            try:
                write_all(self.fd, piece)
            except BaseException:
                self._cut_open = self.cut_end
                raise
            # An update is written as one piece: once it is out, a signal
            # that waited for it finds nothing to end.
            self.synchronizing = False
        except BrokenPipeError:
            raise  # the reader went away: not a fault of the output
        except OSError as error:
            raise OutputFailed(f"cannot write to the output: {error.strerror or error}") from None
        finally:
            self._writing = False
            if self._waiting is not None:
                signal.setitimer(signal.ITIMER_REAL, 0)
        self._act_on_waiting()

    def _wait_for_piece(self, signum: int) -> bool:
        """Whether `signum` is to wait for the piece being written."""
        if not self._writing:
            return False
        if self._waiting is None:
            self._waiting = signum
            signal.setitimer(signal.ITIMER_REAL, SIGNAL_GRACE)
        elif signum != signal.SIGTSTP:
            self._waiting = signum  # ending outranks stopping
        return True

    def _act_on_waiting(self) -> None:
        signum, self._waiting = self._waiting, None
        if signum == signal.SIGTSTP:
            self._suspend(signum, None)
        elif signum is not None:
            raise _ending(signum)

    def _overdue(self, signum: int, frame: FrameType | None) -> None:
        # The output took nothing for SIGNAL_GRACE: act now, from inside the
        # write, which ends it where it is (or, after a stop, takes it up).
        if self._waiting is not None:
            self._writing = False
            self._act_on_waiting()
            self._writing = True

    def hide_cursor(self) -> None:
        if self.is_terminal and not self.cursor_hidden:
            self.write(HIDE_CURSOR)
            self.cursor_hidden = True

    def restore(self, newline: bool = False) -> None:
        """Resets the colours and shows the cursor; `newline` starts the next
        line (after a Ctrl-C, so that the prompt does not follow the "^C")."""
        # A picture's sequence cut short is ended first, then an update.
        data = self._cut_open + (END_SYNCHRONIZED if self.synchronizing else b"") + RESET
        data += (SHOW_CURSOR if self.cursor_hidden else b"") + (b"\n" if newline else b"")
        self._cut_open = b""
        self.cursor_hidden = self.synchronizing = False
        # Only if the output takes it: one that is stuck would keep the
        # program from ending.
        if not ready_for_writing(self.fd, RESTORE_WAIT):
            return
        with contextlib.suppress(OSError, OutputFailed):
            self._write_whole(memoryview(data))

    def _end(self, signum: int, frame: FrameType | None) -> None:
        # Kept as well as raised: raised inside a weakref callback or a
        # __del__, the exception is ignored (unreported), and the
        # next write raises it again.
        self.ending = signum
        if not self._wait_for_piece(signum):
            raise _ending(signum)

    def _suspend(self, signum: int, frame: FrameType | None) -> None:
        # Ctrl-Z: leave the terminal clean, stop as the default action would,
        # and take up again on SIGCONT.
        if self._wait_for_piece(signum):
            return
        hidden = self.cursor_hidden
        self.restore()
        self.modes.leave(drop_input=True)
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTSTP)
        signal.signal(signal.SIGTSTP, self._suspend)
        self._take_up(hidden)

    def _resumed(self, signum: int, frame: FrameType | None) -> None:
        # SIGCONT after a stop that was not Ctrl-Z (SIGSTOP): the cursor may
        # have been shown by whoever used the terminal meanwhile.
        self._take_up(self.cursor_hidden)

    def _take_up(self, hide: bool) -> None:
        self.resumed = True
        self.modes.enter()
        if hide:
            self.cursor_hidden = False
            with contextlib.suppress(OSError, OutputFailed):
                self.hide_cursor()

    def _resize(self, signum: int, frame: FrameType | None) -> None:
        self.resized = True

    @contextlib.contextmanager
    def kept_clean(self) -> Iterator[Terminal]:
        """Handles the signals that end, stop or resize the program while
        pictures are drawn, and restores the terminal however drawing ends."""
        handlers = {signum: self._end for signum in (signal.SIGINT, *_ENDING)}
        handlers[signal.SIGALRM] = self._overdue
        if self.is_terminal:
            handlers.update({signal.SIGTSTP: self._suspend, signal.SIGCONT: self._resumed,
                             signal.SIGWINCH: self._resize})  # fmt: skip
        previous = {signum: signal.signal(signum, handler) for signum, handler in handlers.items()}
        previous_hook = sys.unraisablehook

        def quiet_unraisable(unraisable: sys.UnraisableHookArgs) -> None:
            # An ending raised where Python cannot pass it on: the next write
            # raises it again, so it needs no report of its own.
            if not isinstance(unraisable.exc_value, (KeyboardInterrupt, Ended)):
                previous_hook(unraisable)

        sys.unraisablehook = quiet_unraisable
        if self.is_terminal:
            self.modes.enter()
        interrupted = from_keyboard = False
        try:
            yield self
        except KeyboardInterrupt:
            interrupted = from_keyboard = True
            raise
        except Ended as ended:
            from_keyboard = ended.signum == signal.SIGQUIT
            raise
        finally:
            for signum, handler in previous.items():
                signal.signal(signum, handler)
            sys.unraisablehook = previous_hook
            # Drawing ends at a line's start; where the terminal echoed the
            # "^C", the prompt would follow it.
            newline = interrupted and self.is_terminal and not self.modes.changed
            if self.is_terminal or interrupted:
                self.restore(newline=newline)
            self.modes.leave(drop_input=from_keyboard)
