"""What real terminals answer to the batched query that picture detection
sends (terminal_query.py), directly, through tmux, and what a terminal that
never answers costs."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time

import pytest

from real_terminals import CELL_SIZES, TERMINAL_QUERY
from terminal_query import BATCHED_QUERY

XTERM_NO_SIXEL = "\x1b[?1;3S"  # XTSMGRAPHICS status 3: failure

# Each terminal's replies at 80x24 cells, in order; a version is matched by
# its start. xterm keeps its window operations (CSI 14 t, 16 t) off by
# default; mlterm answers the geometry query as if it were about colour
# registers, with status 3; kitty and mlterm do not know XTVERSION or
# XTSMGRAPHICS respectively, and only kitty speaks kitty's graphics.
EXPECTED = {
    "xterm": [
        ("xtversion", "\x1bP>|XTerm("),
        ("sixel_colour_registers", XTERM_NO_SIXEL),
        ("sixel_geometry", "\x1b[?2;3S"),
        ("da1", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"),
    ],
    "xterm-vt340": [
        ("xtversion", "\x1bP>|XTerm("),
        ("sixel_colour_registers", "\x1b[?1;0;256S"),
        ("sixel_geometry", "\x1b[?2;0;480;312S"),
        ("da1", "\x1b[?63;1;2;4;6;9;15;16;22;28c"),
    ],
    "kitty": [
        ("kitty", "\x1b_Gi=31;OK\x1b\\"),
        ("xtversion", "\x1bP>|kitty("),
        ("cell_pixels", "\x1b[6;17;8t"),
        ("window_pixels", "\x1b[4;408;640t"),
        ("da1", "\x1b[?62;c"),
    ],
    "mlterm": [
        ("sixel_colour_registers", "\x1b[?1;0;1024S"),
        ("sixel_colour_registers", "\x1b[?1;3;0S"),
        ("cell_pixels", "\x1b[6;13;6t"),
        ("window_pixels", "\x1b[4;312;480t"),
        ("da1", "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"),
    ],
    "foot": [
        ("xtversion", "\x1bP>|foot("),
        ("sixel_colour_registers", "\x1b[?1;0;1024S"),
        ("sixel_geometry", "\x1b[?2;0;640;408S"),
        ("cell_pixels", "\x1b[6;17;8t"),
        ("window_pixels", "\x1b[4;408;640t"),
        ("da1", "\x1b[?62;4;22c"),
    ],
}


def matches(replies, expected):
    return [reply["kind"] for reply in replies] == [kind for kind, _ in expected] and all(
        reply["data"].startswith(start) if kind == "xtversion" else reply["data"] == start
        for reply, (kind, start) in zip(replies, expected, strict=True)
    )


@pytest.mark.parametrize("name", EXPECTED)
def test_each_terminal_answers_the_batch_in_order_up_to_da1(real_terminals, name):
    record = real_terminals.query(name)
    assert matches(record["replies"], EXPECTED[name]), record["replies"]
    assert record["da1_seconds"] is not None and record["da1_seconds"] < 1.0
    # A terminal that tells its cell's size agrees with the harness.
    for reply in record["replies"]:
        if reply["kind"] == "cell_pixels":
            assert reply["data"] == "\x1b[6;{1};{0}t".format(*CELL_SIZES[name])


TMUX_VERSION = ("xtversion", "\x1bP>|tmux ")
TMUX_DA1 = ("da1", "\x1b[?1;2c")


@pytest.mark.parametrize(
    "passthrough, wrapped, expected",
    [
        # tmux answers XTVERSION and DA1 itself, and nothing else.
        ("passthrough", False, [TMUX_VERSION, TMUX_DA1]),
        ("no-passthrough", False, [TMUX_VERSION, TMUX_DA1]),
        # Wrapped, the queries reach xterm only with allow-passthrough on,
        # and its replies come after tmux's own DA1: DA1 closes no batch here.
        ("passthrough", True, [TMUX_DA1, *EXPECTED["xterm-vt340"][:3]]),
        ("no-passthrough", True, [TMUX_DA1]),
    ],
)
def test_tmux_answers_for_itself_and_passes_wrapped_queries_only_when_allowed(
    real_terminals, passthrough, wrapped, expected
):
    record = real_terminals.query("xterm-vt340", tmux=passthrough, wrap_for_tmux=wrapped, linger=0.3)
    assert matches(record["replies"], expected), record["replies"]


@pytest.mark.timing
def test_a_terminal_that_never_answers_costs_the_whole_time_limit(tmp_path):
    # A pty whose other end the test holds and never writes to.
    controller, terminal = os.openpty()
    output = tmp_path / "replies.json"
    try:
        started = time.monotonic()
        subprocess.run(
            [sys.executable, str(TERMINAL_QUERY), str(output), "--seconds", "0.3"],
            stdin=terminal, stdout=terminal, timeout=30, check=True,
        )  # fmt: skip
        elapsed = time.monotonic() - started
        sent = os.read(controller, 4096)
    finally:
        os.close(controller)
        os.close(terminal)
    record = json.loads(output.read_text())
    assert sent == BATCHED_QUERY
    assert record["chunks"] == [] and record["da1_seconds"] is None
    assert 0.3 <= record["total_seconds"] < 0.4
    assert elapsed < 5
