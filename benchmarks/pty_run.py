"""A command run on a pseudo-terminal of a given size, as from a shell: the
terminal is its controlling one and its stdin, stdout and stderr; this
process reads everything it writes, as a terminal emulator would."""

from __future__ import annotations

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import time
from dataclasses import dataclass


@dataclass
class PtyRun:
    wall_s: float  # spawn to exit with all output read
    last_output_s: float  # spawn to the last byte written: the picture is all there
    cpu_s: float  # the child's user + system time (os.wait4)
    first_frame_s: float | None  # spawn to the newline that completes the first frame
    output_bytes: int
    status: int
    questions: int  # terminal queries answered


_QUESTION = re.compile(rb"\x1b\](1[01]);\?(?:\x07|\x1b\\)|\x1b\[0?c|\x1b\[(1[468])t|\x1b\[6n")


def _answer(question: re.Match[bytes], cols: int, rows: int) -> bytes:
    text = question.group()
    if question.group(1) == b"11":
        return b"\x1b]11;rgb:0000/0000/0000\x1b\\"
    if question.group(1) == b"10":
        return b"\x1b]10;rgb:e5e5/e5e5/e5e5\x1b\\"
    if text.endswith(b"c"):
        return b"\x1b[?62;22c"  # a VT220 with colour, no graphics protocols
    if text.endswith(b"n"):
        return b"\x1b[1;1R"
    # Window in pixels, cell in pixels, window in cells: 8×16 pixel cells.
    return {b"14": b"\x1b[4;%d;%dt" % (16 * rows, 8 * cols), b"16": b"\x1b[6;16;8t"}.get(
        question.group(2), b"\x1b[8;%d;%dt" % (rows, cols)
    )


def _controlling_terminal() -> None:
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def run_in_pty(
    argv: list[str], cols: int, rows: int, env: dict[str, str], frame_lines: int | None = None, timeout_s: float = 60
) -> PtyRun:
    """Runs `argv` to its end, or, given `frame_lines`, until that many
    newlines have come (the first frame drawn) and then stops it."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    started = time.perf_counter()
    child = subprocess.Popen(
        argv, stdin=slave, stdout=slave, stderr=slave, env=env, preexec_fn=_controlling_terminal, close_fds=True
    )
    os.close(slave)
    newlines, total, first_frame, last_output, questions = 0, 0, None, 0.0, 0
    tail, answered_to = b"", 0  # a question may straddle two reads
    deadline = started + timeout_s
    try:
        while True:
            ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.perf_counter()))
            if not ready:
                child.kill()
                raise TimeoutError(f"{argv[0]} still running after {timeout_s} s")
            try:
                data = os.read(master, 1 << 16)
            except OSError:  # EIO: every holder of the terminal's other side has closed it
                break
            if not data:
                break
            last_output = time.perf_counter() - started
            window, base = tail + data, total - len(tail)
            for question in _QUESTION.finditer(window):
                if base + question.end() > answered_to:
                    os.write(master, _answer(question, cols, rows))
                    answered_to, questions = base + question.end(), questions + 1
            tail = window[-32:]
            total += len(data)
            if first_frame is None and frame_lines is not None:
                newlines += data.count(b"\n")
                if newlines >= frame_lines:
                    first_frame = time.perf_counter() - started
                    child.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - started
    finally:
        os.close(master)
    child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return PtyRun(wall, last_output, usage.ru_utime + usage.ru_stime, first_frame, total, child.returncode, questions)
