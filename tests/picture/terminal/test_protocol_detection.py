"""Which protocol a terminal is drawn in: from the environment, and from
one batch of queries on a pty that answers as each terminal answered
(test_terminal_replies.py records the real ones): the protocol and cell
size chosen, the time taken, nothing echoed or left in the input, no
query where the output or the input is not the terminal, and tmux's
passthrough asked of tmux itself."""

from __future__ import annotations

import json
import os
import stat

import pytest

from fake_terminal import run_on_fake_terminal
from terminal_query import tmux_passthrough
from zorvane_picture.terminal import detect as detect_module
from zorvane_picture.terminal.detect import DA1, QUERIES, QUERY_SECONDS, Graphics, Replies, choose, from_environment

# Every fake terminal here answers within the detection's bound of 90 ms
# only on a machine not busy with the rest of the suite.
pytestmark = pytest.mark.timing

BATCH = b"".join(QUERIES) + DA1
XTERM_VERSION = "\x1bP>|XTerm(379)\x1b\\"
# Each terminal's replies to the batch, as the real ones gave them at 80x24.
REPLIES = {
    "kitty": "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.39.1)\x1b\\\x1b[6;17;8t\x1b[4;408;640t\x1b[?62;c",
    "xterm": XTERM_VERSION + "\x1b[?1;3S\x1b[?2;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    "xterm-vt340": XTERM_VERSION + "\x1b[?1;0;256S\x1b[?2;0;480;312S\x1b[?63;1;2;4;6;9;15;16;22;28c",
    "mlterm": "\x1b[?1;0;1024S\x1b[?1;3;0S\x1b[6;13;6t\x1b[4;312;480t\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
    "foot": "\x1bP>|foot(1.13.1)\x1b\\\x1b[?1;0;1024S\x1b[?2;0;640;408S\x1b[6;17;8t\x1b[4;408;640t\x1b[?62;4;22c",
    "wezterm-no-kitty": "\x1bP>|WezTerm 20240203\x1b\\\x1b[6;16;8t\x1b[?65;4;6;18;22c",
}

DETECT = """
import json, os, select, sys, termios, time
from zorvane_picture.terminal.detect import terminal_graphics
started = time.monotonic()
graphics = terminal_graphics(1, 0)
seconds = time.monotonic() - started
again = terminal_graphics(1, 0)
# What a program reading the terminal next would get.
attributes = termios.tcgetattr(0)
attributes[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attributes)
left = b""
while select.select([0], [], [], 0.2)[0]:
    left += os.read(0, 4096)
with open(sys.argv[1] if len(sys.argv) > 1 else os.environ["RESULT"], "w") as out:
    json.dump({"protocol": graphics.protocol, "cell": graphics.cell, "registers": graphics.registers,
               "tmux": graphics.tmux, "how": graphics.how, "seconds": seconds, "same": again is graphics,
               "left": left.decode("latin-1"), "sixel_area": graphics.sixel_area,
               "cell_told": graphics.cell_told}, out)
"""

# None of the test runner's own terminal.
CLEAN = {"TERM": "xterm-256color", "TERM_PROGRAM": None, "KITTY_WINDOW_ID": None, "TMUX": None, "TMUX_PANE": None,
         "WT_SESSION": None, "KONSOLE_VERSION": None, "VTE_VERSION": None}  # fmt: skip


def detect_on_fake_terminal(tmp_path, replies, env=None, pixels=(0, 0), columns=80, lines=24):
    result = tmp_path / "result.json"
    def answer(written):
        # Once DA1 has come, wrapped for tmux or not.
        closed = written.endswith((DA1, tmux_passthrough(DA1)))
        return replies.encode("latin-1") if replies and closed else None

    run = run_on_fake_terminal(DETECT, answer, env={**CLEAN, **(env or {}), "RESULT": str(result)}, pixels=pixels,
                               columns=columns, lines=lines)  # fmt: skip
    return run, json.loads(result.read_text())


@pytest.mark.parametrize(
    "terminal, protocol, cell, registers",
    [
        ("kitty", "kitty", [8, 17], 256),
        ("xterm", "half", [10, 20], 256),
        # xterm keeps CSI 16 t off: its cell comes from the sixel area, its window.
        ("xterm-vt340", "sixel", [6, 13], 256),
        ("mlterm", "sixel", [6, 13], 256),
        ("foot", "sixel", [8, 17], 256),
        ("wezterm-no-kitty", "iterm2", [8, 16], 256),
    ],
)
def test_the_batch_is_asked_once_and_each_terminals_answer_chooses(tmp_path, terminal, protocol, cell, registers):
    run, found = detect_on_fake_terminal(tmp_path, REPLIES[terminal])
    assert (found["protocol"], found["cell"], found["registers"]) == (protocol, cell, registers)
    assert found["how"] == "query" and found["same"]
    # Asked once, as a batch; nothing echoed back, nothing left to read.
    assert run.written == BATCH
    assert found["left"] == ""
    assert found["seconds"] < 0.05


@pytest.mark.parametrize(
    "env, protocol",
    [({}, "half"), ({"TERM": "foot"}, "sixel"), ({"TERM_PROGRAM": "iTerm.app"}, "iterm2"),
     ({"KITTY_WINDOW_ID": "1"}, "kitty")],
)  # fmt: skip
def test_a_terminal_that_never_answers_costs_the_bound_once_and_the_environment_decides(tmp_path, env, protocol):
    run, found = detect_on_fake_terminal(tmp_path, None, env)
    assert run.written == BATCH
    assert (found["protocol"], found["how"], found["left"]) == (protocol, "environment", "")
    assert QUERY_SECONDS <= found["seconds"] < 0.2


def test_the_window_size_in_pixels_gives_the_cell_where_the_terminal_tells_none(tmp_path):
    _, found = detect_on_fake_terminal(tmp_path, REPLIES["xterm"], pixels=(800, 480))
    assert found["cell"] == [10, 20]
    _, found = detect_on_fake_terminal(tmp_path, REPLIES["xterm"], pixels=(560, 336))
    assert found["cell"] == [7, 14]


def test_replies_that_come_with_typed_keys_are_all_read(tmp_path):
    # Keys typed while the replies come in are taken with them, not left
    # to land in the shell's input with the tail of a reply.
    replies = "ls\r" + REPLIES["foot"][:20] + "x" + REPLIES["foot"][20:]
    run, found = detect_on_fake_terminal(tmp_path, replies)
    assert found["protocol"] == "sixel" and found["left"] == ""


SIXEL_DA1 = "\x1b[?63;1;2;4;6;9;15;16;22;28c"


@pytest.mark.parametrize(
    "replies, columns, lines, cell, told, area, registers",
    [
        # Numbers no terminal could mean are passed over.
        ("\x1b[6;99999;99999t" + SIXEL_DA1, 80, 24, [10, 20], False, None, 256),
        ("\x1b[?2;0;100000000;1S" + SIXEL_DA1, 80, 24, [10, 20], False, None, 256),
        ("\x1b[?2;0;10000;10000S" + SIXEL_DA1, 10, 10, [10, 20], False, [10000, 10000], 256),
        ("\x1b[?1;0;" + "9" * 5000 + "S\x1b[6;" + "1" * 5000 + ";8t" + SIXEL_DA1, 80, 24, [10, 20], False, None,
         256),
        # A window of no cells tells no cell.
        ("\x1b[?2;0;640;408S" + SIXEL_DA1, 0, 0, [10, 20], False, [640, 408], 256),
        # Those that could, are taken; a cell from the sixel area is a guess.
        ("\x1b[?2;0;640;408S" + SIXEL_DA1, 80, 24, [8, 17], False, [640, 408], 256),
        ("\x1b[?1;0;16S\x1b[?2;0;640;408S\x1b[6;17;8t" + SIXEL_DA1, 80, 24, [8, 17], True, [640, 408], 16),
    ],
)  # fmt: skip
def test_answers_that_cannot_be_right_are_passed_over(tmp_path, replies, columns, lines, cell, told, area,
                                                      registers):  # fmt: skip
    _, found = detect_on_fake_terminal(tmp_path, replies, columns=columns, lines=lines)
    assert (found["protocol"], found["cell"], found["cell_told"], found["sixel_area"], found["registers"]) == (
        "sixel", cell, told, area, registers)  # fmt: skip


@pytest.mark.parametrize(
    "env, asks_kitty",
    [
        ({"STY": "1234.pts-0.host", "TERM": "screen.xterm-256color"}, False),
        ({"TERM": "screen-256color"}, False),
        ({"TERM": "xterm-256color"}, True),
    ],
)
def test_gnu_screen_is_not_sent_the_string_it_takes_for_its_status_line(tmp_path, env, asks_kitty):
    run, found = detect_on_fake_terminal(tmp_path, REPLIES["foot"], env=env)
    assert (b"\x1b_G" in run.written) == asks_kitty
    assert run.written == b"".join(query for query in QUERIES if asks_kitty or not query.startswith(b"\x1b_")) + DA1
    assert found["protocol"] == "sixel"


NO_QUERY = """
import json, os, sys, time
from zorvane_picture.terminal.detect import terminal_graphics
started = time.monotonic()
graphics = terminal_graphics(int(sys.argv[1]) if len(sys.argv) > 1 else 1, 0)
json.dump({"protocol": graphics.protocol, "how": graphics.how, "seconds": time.monotonic() - started},
          open(os.environ["RESULT"], "w"))
"""


def test_no_query_when_stdin_is_another_file(tmp_path):
    result = tmp_path / "result.json"
    code = "import os; os.dup2(os.open(os.devnull, os.O_RDONLY), 0)\n" + NO_QUERY
    run = run_on_fake_terminal(code, lambda written: None, env={**CLEAN, "TERM": "foot", "RESULT": str(result)})
    found = json.loads(result.read_text())
    assert run.written == b""
    assert (found["protocol"], found["how"]) == ("sixel", "environment")


def test_no_query_when_the_output_is_not_a_terminal(tmp_path):
    result = tmp_path / "result.json"
    code = "import os; os.dup2(os.open(os.devnull, os.O_WRONLY), 1)\n" + NO_QUERY
    run = run_on_fake_terminal(code, lambda written: None, env={**CLEAN, "KITTY_WINDOW_ID": "1",
                                                               "RESULT": str(result)})  # fmt: skip
    found = json.loads(result.read_text())
    assert run.written == b""
    assert (found["protocol"], found["how"]) == ("half", "no terminal")


def fake_tmux(tmp_path, passthrough):
    """A tmux on PATH that says allow-passthrough is `passthrough`."""
    folder = tmp_path / "bin"
    folder.mkdir()
    tmux = folder / "tmux"
    tmux.write_text(f'#!/bin/sh\necho "$@" >> {tmp_path}/tmux-arguments\necho {passthrough}\n')
    tmux.chmod(tmux.stat().st_mode | stat.S_IEXEC)
    return {"PATH": f"{folder}{os.pathsep}{os.environ['PATH']}", "TMUX": "/tmp/tmux-0/default,1,0", "TMUX_PANE": "%3"}


def test_inside_tmux_without_passthrough_nothing_is_asked_and_half_blocks_are_drawn(tmp_path):
    run, found = detect_on_fake_terminal(tmp_path, REPLIES["kitty"], env={**fake_tmux(tmp_path, "off"),
                                                                         "KITTY_WINDOW_ID": "1"})  # fmt: skip
    assert run.written == b""
    assert (found["protocol"], found["tmux"], found["how"]) == ("half", True, "tmux without passthrough")
    assert (tmp_path / "tmux-arguments").read_text().split() == ["show-options", "-Apv", "-t", "%3",
                                                                 "allow-passthrough"]  # fmt: skip


def test_inside_tmux_with_passthrough_every_query_is_wrapped_and_the_terminal_outside_answers(tmp_path):
    run, found = detect_on_fake_terminal(tmp_path, REPLIES["xterm-vt340"], env=fake_tmux(tmp_path, "on"))
    assert run.written == b"".join(tmux_passthrough(query) for query in (*QUERIES, DA1))
    assert (found["protocol"], found["tmux"], found["cell"]) == ("sixel", True, [6, 13])


@pytest.mark.parametrize(
    "env, protocol",
    [
        ({"TERM": "xterm-kitty"}, "kitty"),
        ({"KITTY_WINDOW_ID": "3", "TERM": "xterm-256color"}, "kitty"),
        ({"TERM": "xterm-ghostty"}, "kitty"),
        ({"TERM_PROGRAM": "iTerm.app"}, "iterm2"),
        ({"TERM_PROGRAM": "WezTerm"}, "iterm2"),
        ({"TERM_PROGRAM": "vscode"}, "sixel"),
        ({"TERM": "foot-extra"}, "sixel"),
        ({"TERM": "mlterm"}, "sixel"),
        ({"KONSOLE_VERSION": "230804"}, "sixel"),
        ({"WT_SESSION": "5f6c"}, "sixel"),
        ({"TERM": "xterm-256color"}, None),
        ({"TERM": "tmux-256color", "TERM_PROGRAM": "tmux"}, None),
    ],
)
def test_the_environment_names_the_terminals_that_say_who_they_are(env, protocol):
    assert from_environment(env) == protocol


@pytest.mark.parametrize(
    "environment, replies, answered, protocol",
    [
        (None, REPLIES["kitty"], True, "kitty"),
        ("iterm2", REPLIES["xterm"], True, "iterm2"),
        # What the terminal answered outranks what the environment says.
        ("sixel", REPLIES["xterm"], True, "half"),
        ("kitty", REPLIES["foot"], True, "sixel"),
        # Unanswered, the environment decides.
        ("kitty", "", False, "kitty"),
        (None, "", False, "half"),
    ],
)
def test_the_terminals_answer_comes_before_the_environment(environment, replies, answered, protocol):
    assert choose(environment, Replies(replies.encode("latin-1"), answered)) == protocol


BLOCKED_BY_TMUX = Graphics("half", tmux=True, how="tmux without passthrough", tmux_blocks=True)


@pytest.mark.parametrize(
    "found, asked, drawn",
    [(BLOCKED_BY_TMUX, "kitty", "half"), (BLOCKED_BY_TMUX, "sixel", "half"), (BLOCKED_BY_TMUX, "auto", "half"),
     (Graphics("kitty", tmux=True, how="query"), "sixel", "sixel"), (Graphics("half", how="query"), "iterm2", "iterm2"),
     (Graphics("sixel", how="query"), "auto", "sixel")],
)  # fmt: skip
def test_a_protocol_asked_for_is_drawn_unless_tmux_passes_nothing_on(monkeypatch, found, asked, drawn):
    monkeypatch.setattr(detect_module, "terminal_graphics", lambda output_fd, input_fd=0: found)
    monkeypatch.setattr(detect_module, "settle_replies", lambda: None)
    assert detect_module.graphics_for(asked, 1).protocol == drawn
