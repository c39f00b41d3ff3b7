"""A terminal emulated in Python (pyte) at the other side of a real
pseudo-terminal: what a program writes to the pty, through the driver's
output processing, is fed to the emulator, whose screen is read cell by
cell."""

import fcntl
import os
import select
import struct
import termios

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
