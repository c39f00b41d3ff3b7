"""Reading and writing whole through descriptors that may be non-blocking.

Standard streams are shared with the process that started the viewer, and
so is their O_NONBLOCK flag: a parent may have set it for its own reasons.
A non-blocking write then takes only what fits (a pipe's 64 KB) and a read
finds nothing yet; both wait here until the descriptor is ready, as a
blocking call would, and leave the flag as they found it.
"""

from __future__ import annotations

import os
import select
from typing import IO

#: Bytes asked for at a time when reading a stream whole.
READ_CHUNK = 1 << 20


def wait_until_ready(fd: int, event: int) -> None:
    """Waits until `fd` is ready for `event` (select.POLLIN or POLLOUT)."""
    poll = select.poll()
    poll.register(fd, event)
    poll.poll()


def ready_for_writing(fd: int, seconds: float) -> bool:
    """Whether `fd` takes more output within `seconds`."""
    poll = select.poll()
    poll.register(fd, select.POLLOUT)
    return bool(poll.poll(int(seconds * 1000)))


def write_all(fd: int, data: memoryview) -> None:
    """Writes all of `data` to `fd`."""
    while data:
        try:
            data = data[os.write(fd, data) :]
        except BlockingIOError:
            wait_until_ready(fd, select.POLLOUT)


def read_up_to(stream: IO[bytes], limit: int) -> bytes:
    """What `stream` holds until its end, or its first `limit` bytes."""
    chunks = []
    size = 0
    while size < limit:
        try:
            chunk = stream.read(min(READ_CHUNK, limit - size))
        except BlockingIOError:
            chunk = None
        if chunk is None:  # non-blocking, and nothing yet
            wait_until_ready(stream.fileno(), select.POLLIN)
            continue
        if not chunk:
            break
        chunks.append(chunk)
        size += len(chunk)
    return b"".join(chunks)
