"""A terminal emulated in Python (pyte) at the other side of a real
pseudo-terminal: what a program writes to the pty, through the driver's
output processing, is fed to the emulator, whose screen is read cell by
cell."""

import fcntl
import os
import select
import struct
import subprocess
import termios
import time

import pyte

BEGIN_SYNCHRONIZED = b"\x1b[?2026h"
END_SYNCHRONIZED = b"\x1b[?2026l"


class EmulatedTerminal:
    """A pty of `columns` by `lines` whose output feeds a pyte screen."""

    def __init__(self, columns, lines):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
        self.screen = pyte.Screen(columns, lines)
        self.stream = pyte.ByteStream(self.screen)

    def read(self):
        """Everything written since, fed to the screen, and returned."""
        chunks = []
        while select.select([self.master], [], [], 0)[0]:
            chunk = os.read(self.master, 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
        data = b"".join(chunks)
        self.stream.feed(data)
        return data

    def cells(self, lines, columns):
        """The top `lines` by `columns` of the screen, as (character,
        foreground, background) per cell."""
        return [[(cell.data, cell.fg, cell.bg) for cell in (self.screen.buffer[y][x] for x in range(columns))]
                for y in range(lines)]  # fmt: skip

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def shown_alone(data, columns, lines):
    """The cells that `data` (lines ended by newlines) shows written on a
    screen of its own from the top."""
    screen = pyte.Screen(columns, lines + 1)  # and the line the last newline goes to
    pyte.ByteStream(screen).feed(data.replace(b"\n", b"\r\n"))
    return [[(cell.data, cell.fg, cell.bg) for cell in (screen.buffer[y][x] for x in range(columns))]
            for y in range(lines)]  # fmt: skip


def run_on_terminal(argv, columns, lines, env, timeout=60):
    """Runs `argv` to its end with an emulated terminal as its controlling
    terminal, stdin, stdout and stderr; returns its exit status, the
    terminal, and what it wrote in the chunks read, each with the time it
    came at (seconds from the start)."""
    terminal = EmulatedTerminal(columns, lines)

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    started = time.monotonic()
    child = subprocess.Popen(argv, stdin=terminal.slave, stdout=terminal.slave, stderr=terminal.slave, env=env,
                             preexec_fn=controlling_terminal, close_fds=True)  # fmt: skip
    chunks = []
    try:
        while child.poll() is None or select.select([terminal.master], [], [], 0)[0]:
            assert time.monotonic() - started < timeout, "the command did not end"
            if select.select([terminal.master], [], [], 0.05)[0]:
                chunks.append((time.monotonic() - started, os.read(terminal.master, 1 << 16)))
    finally:
        child.kill()
        child.wait()
    return child.returncode, terminal, chunks
