"""How large the terminal is, to fit pictures to.

COLUMNS and LINES, where set, say it; else the terminal on stdout, stderr or
stdin; else the controlling terminal (output redirected, the picture still
asked for); else 80x24.
"""

from __future__ import annotations

import os


def _measured_terminal() -> os.terminal_size | None:
    for stream in (1, 2, 0):
        try:
            return os.get_terminal_size(stream)
        except OSError:
            continue
    # Output redirected and no terminal on the other streams: the
    # controlling terminal, if the process has one.
    try:
        descriptor = os.open("/dev/tty", os.O_RDONLY | os.O_NOCTTY)
    except OSError:
        return None
    try:
        return os.get_terminal_size(descriptor)
    except OSError:
        return None
    finally:
        os.close(descriptor)


def _environment_size(name: str) -> int | None:
    try:
        value = int(os.environ.get(name, ""))
    except ValueError:
        return None
    return value if value > 0 else None


def terminal_size() -> tuple[int, int]:
    """(columns, lines) to fit to: COLUMNS and LINES where set, else the
    terminal on stdout, stderr or stdin, else the controlling terminal,
    else 80x24."""
    columns, lines = _environment_size("COLUMNS"), _environment_size("LINES")
    if columns is None or lines is None:
        measured = _measured_terminal()
        if measured is not None and measured.columns > 0 and measured.lines > 0:
            columns, lines = columns or measured.columns, lines or measured.lines
    return columns or 80, lines or 24


def terminal_space(reserved_lines: int = 1) -> tuple[int, int]:
    """(cells, lines) a picture may take: the terminal less `reserved_lines`
    (by default one, for the prompt that follows), at least one of each."""
    columns, lines = terminal_size()
    return max(1, columns), max(1, lines - reserved_lines)
