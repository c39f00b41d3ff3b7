"""A program run on a pseudo-terminal that answers queries as a scripted
terminal would: `answer` maps what the program wrote so far to the bytes
sent back (once each). Everything the program wrote is kept, and so is what
it printed to a file of results; the pty is its controlling terminal, with
the program in the foreground, as under a shell."""

from __future__ import annotations

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
from collections.abc import Callable
from dataclasses import dataclass

from child_python import child_environment


@dataclass
class FakeRun:
    written: bytes
    status: int
    seconds: float


def _controlling_terminal() -> None:
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def run_on_fake_terminal(
    code: str, answer: Callable[[bytes], bytes | None], env: dict[str, str | None] | None = None,
    columns: int = 80, lines: int = 24, pixels: tuple[int, int] = (0, 0), timeout: float = 30,
) -> FakeRun:  # fmt: skip
    """Runs Python `code` on a pty of `columns` x `lines` (and `pixels`, the
    window's size as TIOCGWINSZ tells it), sending back answer(written) each
    time that is not None, until the program ends."""
    controller, terminal = os.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, *pixels))
    started = time.monotonic()
    process = subprocess.Popen(
        [sys.executable, "-c", code], stdin=terminal, stdout=terminal, stderr=subprocess.PIPE,
        env=child_environment(env), preexec_fn=_controlling_terminal,
    )  # fmt: skip
    os.close(terminal)
    written = b""
    answered = 0
    try:
        while True:
            ready = select.select([controller], [], [], 0.05)[0]
            if ready:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # the program ended and the pty closed
                    break
                if not chunk:
                    break
                written += chunk
                reply = answer(written[answered:])
                if reply is not None:
                    answered = len(written)
                    os.write(controller, reply)
            elif process.poll() is not None:
                break
            if time.monotonic() - started > timeout:
                process.kill()
                raise AssertionError(f"the program did not end in {timeout} s; it wrote {written[-300:]!r}")
        status = process.wait(timeout)
    finally:
        os.close(controller)
    stderr = process.stderr.read().decode(errors="replace") if process.stderr else ""
    process.stderr and process.stderr.close()
    assert status == 0, stderr
    return FakeRun(written, status, time.monotonic() - started)
