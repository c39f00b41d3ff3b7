"""Asks the terminal on standard input a question and records its answer.

Run inside a terminal, this writes a request, then reads whatever the
terminal sends back with the tty raw and silent (no echo, no line editing),
until the answer to DA1 arrives (every terminal answers DA1, and answers in
order, so it closes a batch of queries) or a time limit passes. It writes
what came back as JSON: each chunk read with the seconds since the request
was written, and each reply found in them with the moment it was complete.

    python terminal_query.py OUTPUT.json [--request HEX] [--seconds S] [--linger S] [--tmux-passthrough]

Without --request it sends the batch that picture detection uses
(BATCHED_QUERY). --tmux-passthrough wraps every query but the closing DA1 in
tmux's DCS passthrough, so that tmux forwards it to the terminal outside;
--linger goes on reading that long after DA1's answer, for replies that
come late (tmux answers DA1 itself, before the terminal outside has read
what it forwarded).
The module is also imported by tests, for the batch and split_replies().
"""

from __future__ import annotations

import argparse
import json
import os
import re
import select
import sys
import termios
import time
import tty
from collections.abc import Sequence
from pathlib import Path
from typing import TypedDict

ESC = b"\x1b"
ST = ESC + b"\\"
DA1 = b"\x1b[c"

# Each query of the batch with the name its reply is filed under.
QUERIES: dict[str, bytes] = {
    # A 1x1 RGB picture sent directly, with the query action only: a
    # terminal that speaks kitty's graphics protocol answers OK (or an error),
    # and nothing is stored or drawn.
    "kitty": b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\",
    "xtversion": b"\x1b[>q",
    "sixel_colour_registers": b"\x1b[?1;1;0S",
    "sixel_geometry": b"\x1b[?2;1;0S",
    "cell_pixels": b"\x1b[16t",
    "window_pixels": b"\x1b[14t",
}
BATCHED_QUERY = b"".join(QUERIES.values()) + DA1


class Chunk(TypedDict):
    seconds: float
    data: str  # the bytes as latin-1 text, so that JSON keeps every byte


class Reply(TypedDict):
    kind: str
    seconds: float
    data: str


class Record(TypedDict):
    request: str
    limit_seconds: float
    linger_seconds: float
    chunks: list[Chunk]
    replies: list[Reply]
    da1_seconds: float | None
    total_seconds: float


# One reply each; anything left over is filed as "other".
_REPLY_PATTERNS: list[tuple[str, re.Pattern[bytes]]] = [
    ("kitty", re.compile(rb"\x1b_G[^\x1b]*\x1b\\")),
    ("xtversion", re.compile(rb"\x1bP>\|[^\x1b]*\x1b\\")),
    ("sixel_colour_registers", re.compile(rb"\x1b\[\?1;\d+(;[\d;]*)?S")),
    ("sixel_geometry", re.compile(rb"\x1b\[\?2;\d+(;[\d;]*)?S")),
    ("cell_pixels", re.compile(rb"\x1b\[6;\d+;\d+t")),
    ("window_pixels", re.compile(rb"\x1b\[4;\d+;\d+t")),
    ("da1", re.compile(rb"\x1b\[\?[\d;]*c")),
    # Any other complete control sequence a terminal may add.
    ("other", re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[P_\]][^\x1b\x07]*(\x1b\\|\x07))")),
]


def split_replies(data: bytes) -> list[tuple[str, bytes, int]]:
    """The replies in `data`, in order: (kind, bytes, offset just past the
    reply). Bytes that are no complete sequence are left out."""
    found: list[tuple[str, bytes, int]] = []
    position = 0
    while (start := data.find(ESC, position)) != -1:
        for kind, pattern in _REPLY_PATTERNS:
            match = pattern.match(data, start)
            if match:
                found.append((kind, match.group(), match.end()))
                position = match.end()
                break
        else:
            position = start + 1
    return found


def tmux_passthrough(sequence: bytes) -> bytes:
    """`sequence` wrapped for tmux to hand to the terminal outside it
    (with allow-passthrough on): every ESC inside is doubled."""
    return b"\x1bPtmux;" + sequence.replace(ESC, ESC + ESC) + ST


def ask(
    request: bytes, limit_seconds: float, linger_seconds: float = 0.0, stream_in: int = 0, stream_out: int = 1
) -> Record:
    """Writes `request` to `stream_out` and reads `stream_in` (a tty) until
    a DA1 reply (and `linger_seconds` more) or `limit_seconds`."""
    saved = termios.tcgetattr(stream_in)
    chunks: list[Chunk] = []
    data = b""
    da1_seconds: float | None = None
    try:
        # Raw: the replies are read byte by byte as they come, and nothing
        # of them is echoed onto the screen.
        tty.setraw(stream_in, termios.TCSANOW)
        start = time.monotonic()
        os.write(stream_out, request)
        deadline = start + limit_seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([stream_in], [], [], left)
            if not ready:
                break
            chunk = os.read(stream_in, 4096)
            if not chunk:
                break
            seconds = time.monotonic() - start
            chunks.append({"seconds": seconds, "data": chunk.decode("latin-1")})
            data += chunk
            if da1_seconds is None and any(kind == "da1" for kind, _, _ in split_replies(data)):
                da1_seconds = seconds
                deadline = min(deadline, time.monotonic() + linger_seconds)
        total = time.monotonic() - start
    finally:
        termios.tcsetattr(stream_in, termios.TCSAFLUSH, saved)
    return {
        "request": request.decode("latin-1"),
        "limit_seconds": limit_seconds,
        "linger_seconds": linger_seconds,
        "chunks": chunks,
        "replies": _timed_replies(chunks),
        "da1_seconds": da1_seconds,
        "total_seconds": total,
    }


def _timed_replies(chunks: Sequence[Chunk]) -> list[Reply]:
    data = b""
    ends: list[tuple[int, float]] = []
    for chunk in chunks:
        data += chunk["data"].encode("latin-1")
        ends.append((len(data), chunk["seconds"]))
    replies: list[Reply] = []
    for kind, reply, end in split_replies(data):
        seconds = next(when for length, when in ends if length >= end)
        replies.append({"kind": kind, "seconds": seconds, "data": reply.decode("latin-1")})
    return replies


def main(arguments: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", type=Path)
    parser.add_argument("--request", type=bytes.fromhex, default=None, help="the request's bytes in hex")
    parser.add_argument("--seconds", type=float, default=3.0, help="the longest wait for DA1's reply")
    parser.add_argument("--linger", type=float, default=0.0, help="seconds to read on after DA1's reply")
    parser.add_argument("--tmux-passthrough", action="store_true")
    options = parser.parse_args(arguments)
    request = options.request
    if request is None:
        queries = list(QUERIES.values())
        if options.tmux_passthrough:
            queries = [tmux_passthrough(query) for query in queries]
        request = b"".join(queries) + DA1
    record = ask(request, options.seconds, options.linger)
    # Written whole, then renamed: whoever waits for the file never reads half.
    partial = options.output.with_name(options.output.name + ".partial")
    partial.write_text(json.dumps(record, indent=1))
    partial.rename(options.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
