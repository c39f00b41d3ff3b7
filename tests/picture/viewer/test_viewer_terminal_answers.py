"""What the viewer makes of a terminal's answers, on a pty that answers as a
scripted terminal would: a sixel picture held within the area the terminal
allows, the colours it draws, half blocks on the cell it tells, and answers
that come late read before the terminal is handed back."""

from __future__ import annotations

import json
import re
import time

import pytest
from PIL import Image

from fake_terminal import run_on_fake_terminal
from picture_cases import noise
from test_protocol_detection import CLEAN, XTERM_VERSION
from zorvane_picture.pipeline.fit import fitted_size
from zorvane_picture.protocols.sizes import pixel_fit
from zorvane_picture.request import Request
from zorvane_picture.terminal.capabilities import answered_color_system
from zorvane_picture.terminal.detect import DA1

# After the viewer (or prepare()), what a program reading the terminal next
# (the shell, or the caller) would get.
READ_LEFT = """
import select, termios
attributes = termios.tcgetattr(0)
modes_back = attributes[3] & (termios.ICANON | termios.ECHO) == termios.ICANON | termios.ECHO
attributes[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attributes)
left = b""
while select.select([0], [], [], float(os.environ["LINGER"]))[0]:
    left += os.read(0, 4096)
with open(os.environ["RESULT"], "w") as out:
    json.dump({"status": status, "left": left.decode("latin-1"), "modes_back": modes_back}, out)
"""
VIEWER = """
import json, os
from zorvane_picture.viewer.main import main
status = main(json.loads(os.environ["ARGUMENTS"]))
""" + READ_LEFT
PREPARE = """
import json, os
from zorvane_picture import prepare
status = type(prepare(*json.loads(os.environ["ARGUMENTS"]), protocol="auto")).__name__
""" + READ_LEFT
# An xterm of 159x46 cells of 8x17 pixels, with sixel, whose largest
# sixel picture is smaller than its window.
XTERM_SIXEL = XTERM_VERSION + "\x1b[?1;0;1024S\x1b[?2;0;1000;796S\x1b[?63;1;2;4;6;9;15;16;22;28c"
XTERM_HALF = XTERM_VERSION + "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
RASTER = re.compile(rb'"1;1;(\d+);(\d+)')


def run_viewer(tmp_path, arguments, replies, env=None, delay=0.0, columns=80, lines=24, pixels=(0, 0), code=VIEWER):
    """Runs the viewer (or other `code`) on a fake terminal that answers
    `replies` (None: never) `delay` seconds after the batch; what it wrote
    and what it left, read for longer than the answers took to come."""
    result = tmp_path / "result.json"

    def answer(written):
        if replies is None or not written.endswith(DA1):
            return None
        time.sleep(delay)
        return replies.encode("latin-1")

    env = {**CLEAN, "COLORTERM": None, "COLUMNS": None, "LINES": None, **(env or {}), "RESULT": str(result),
           "LINGER": str(delay + 0.3), "ARGUMENTS": json.dumps([str(argument) for argument in arguments])}  # fmt: skip
    run = run_on_fake_terminal(code, answer, env=env, columns=columns, lines=lines, pixels=pixels)
    return run, json.loads(result.read_text())


@pytest.fixture
def photo(tmp_path):
    path = tmp_path / "photo.png"
    noise(240, 160, seed=3).resize((2400, 1600)).save(path)
    return path


@pytest.fixture
def small(tmp_path):
    path = tmp_path / "small.png"
    noise(12, 8, seed=1).save(path)
    return path


def test_a_sixel_picture_is_never_larger_than_the_area_the_terminal_allows(tmp_path, photo):
    run, found = run_viewer(tmp_path, [photo], XTERM_SIXEL, columns=159, lines=46, pixels=(1272, 782))
    assert found["status"] == 0
    sizes = [(int(width), int(height)) for width, height in RASTER.findall(run.written)]
    assert sizes == [(1000, 667)]


@pytest.mark.parametrize(
    "size, upscale, space, largest, pixels",
    [
        # The window grown past the area during an upscaled animation.
        ((400, 300), True, (300, 90), (1000, 796), (1000, 750)),
        # In whole bands of six rows: 700 rows hold 696.
        ((400, 300), True, (300, 90), (1000, 700), (928, 696)),
        # A small picture within the area is as before.
        ((400, 300), False, (159, 45), (1000, 796), (400, 300)),
        ((400, 300), False, (159, 45), None, (400, 300)),
    ],
)
def test_a_fitted_sixel_picture_stays_within_the_area_in_whole_bands(size, upscale, space, largest, pixels):
    fitted = pixel_fit(size, Request(upscale=upscale), space, (8, 17), space, largest)
    assert fitted.pixels == pixels


def colours_drawn(written):
    if b"8;2;" in written:
        return "truecolor"
    return "256" if b"8;5;" in written else "16"


@pytest.mark.parametrize(
    "env, replies, arguments, colours",
    [
        # A stock xterm: TERM says 16 colours, xterm itself says which it is.
        ({"TERM": "xterm"}, XTERM_HALF, [], "truecolor"),
        ({"TERM": "xterm-256color"}, XTERM_HALF, [], "truecolor"),
        ({"TERM": "xterm"}, XTERM_HALF.replace("379", "330"), [], "16"),
        ({"TERM": "xterm"}, None, [], "16"),
        ({"TERM": "xterm"}, "\x1bP>|foot(1.13.1)\x1b\\\x1b[?62;22c", [], "truecolor"),
        # An explicit choice and COLORTERM hold as they are.
        ({"TERM": "xterm"}, XTERM_HALF, ["--color-system", "256"], "256"),
        ({"TERM": "xterm", "COLORTERM": "truecolor"}, None, [], "truecolor"),
    ],
)
def test_the_colours_are_those_the_terminal_answers_it_draws(tmp_path, small, env, replies, arguments, colours):
    run, found = run_viewer(tmp_path, [*arguments, "-p", "half", small], replies, env)
    assert found["status"] == 0
    assert colours_drawn(run.written) == colours


def test_into_a_file_the_terminal_is_not_asked_for_its_colours(tmp_path, small):
    out = tmp_path / "out.txt"
    code = f"import os; os.dup2(os.open({str(out)!r}, os.O_WRONLY | os.O_CREAT), 1)\n" + VIEWER
    run, _ = run_viewer(tmp_path, ["-p", "half", small], XTERM_HALF, {"TERM": "xterm"}, code=code)
    assert run.written == b""
    assert colours_drawn(out.read_bytes()) == "16"


@pytest.mark.parametrize("version, system", [("XTerm(379)", "truecolor"), ("XTerm(331)", "truecolor"),
                                             ("XTerm(330)", None), ("kitty(0.39.1)", "truecolor"),
                                             ("WezTerm 20240203", "truecolor"), ("tmux 3.4", None), ("", None),
                                             ("XTerm(" + "9" * 5000 + ")", None)])  # fmt: skip
def test_the_terminals_that_name_themselves_as_drawing_every_colour(version, system):
    assert answered_color_system(version) == system


@pytest.mark.parametrize(
    "size, width, cell, expected",
    [
        # Cells of 8x17: a half block's pixel is 8x8.5, so fewer rows.
        ((340, 340), 34, (8, 17), (34, 32)),
        ((340, 340), 34, (10, 20), (34, 34)),
        ((340, 340), 34, None, (34, 34)),
        # Cells wider than half their height: more rows.
        ((300, 300), 30, (10, 15), (30, 40)),
    ],
)
def test_half_blocks_keep_the_pictures_shape_on_the_cell_told(size, width, cell, expected):
    assert fitted_size(size, width, space=(80, 24), cell=cell) == expected


@pytest.mark.parametrize(
    "arguments, replies, pixels, lines",
    [
        # The window's size in pixels tells the cell: 8x17.
        (["-p", "half"], None, (1272, 782), 16),
        (["-p", "auto"], "\x1b[6;17;8t" + XTERM_HALF, (0, 0), 16),
        # Told nothing, half blocks are square as always.
        (["-p", "half"], None, (0, 0), 17),
    ],
)
def test_the_viewer_draws_half_blocks_on_the_cell_told(tmp_path, arguments, replies, pixels, lines):
    picture = tmp_path / "square.png"
    noise(34, 34, seed=2).save(picture)
    run, found = run_viewer(tmp_path, [*arguments, "--width", 34, picture], replies, {"COLORTERM": "truecolor"},
                            columns=159, lines=46, pixels=pixels)  # fmt: skip
    assert found["status"] == 0
    assert run.written.count(b"\x1b[0m\r\n") == lines


@pytest.mark.parametrize("delay", [0.15, 0.5])
def test_answers_that_come_late_are_read_before_the_terminal_is_handed_back(tmp_path, small, delay):
    run, found = run_viewer(tmp_path, [small], XTERM_SIXEL, {"TERM": "xterm"}, delay=delay)
    assert found["status"] == 0
    # Nothing typed at the prompt, nothing echoed, and the modes given back.
    assert found["left"] == ""
    assert b"XTerm" not in run.written and b"63;1;2" not in run.written
    assert found["modes_back"]


def test_prepare_reads_the_answers_that_come_late_before_it_returns(tmp_path, small):
    run, found = run_viewer(tmp_path, [small], XTERM_SIXEL, {"TERM": "xterm"}, delay=0.3, code=PREPARE)
    # Too late to choose sixel: half blocks, and nothing left for the caller.
    assert (found["status"], found["left"], found["modes_back"]) == ("Prepared", "", True)
    assert b"XTerm" not in run.written


def test_ctrl_c_while_answers_are_awaited_gives_the_terminal_its_modes_back(tmp_path, small):
    # Drawn by then: the viewer waits for the answers of a terminal that
    # never sends them.
    code = "import os, signal, threading\nthreading.Timer(0.8, os.kill, (os.getpid(), signal.SIGINT)).start()\n"
    _, found = run_viewer(tmp_path, [small], None, {"TERM": "xterm"}, code=code + VIEWER)
    assert (found["status"], found["modes_back"]) == (130, True)


def test_a_terminal_that_never_answers_keeps_the_viewer_at_most_the_bound(tmp_path, small):
    run, found = run_viewer(tmp_path, [small], None, {"TERM": "xterm"})
    assert found["status"] == 0 and found["left"] == ""
    assert run.seconds < 3
