"""zorvane-show in a real terminal (tmux): fitting the window, exact colours,
and an animation playing in place until Ctrl-C."""

import sys
import time

import pytest
from PIL import Image

from terminal_cells import ANIMATION, PICTURE, expected_lines, picture_lines

VIEWER = [sys.executable, "-m", "zorvane_picture"]


@pytest.mark.parametrize(
    "columns, lines, expected_size",
    [
        # A narrow window: the width limits, 40 columns by 12 lines.
        (40, 60, (40, 12)),
        # A large one: the picture at its own size, not enlarged.
        (200, 30, (80, 24)),
    ],
)
def test_the_picture_fits_the_window_both_ways(terminal, columns, lines, expected_size):
    shown = picture_lines(terminal([*VIEWER, PICTURE], columns=columns, lines=lines))
    width, height = expected_size
    assert [len(line) for line in shown] == [width] * height
    # Every cell carries a 24-bit colour in both halves.
    assert all(fg and bg and len(fg) == len(bg) == 3 for line in shown for fg, bg in line)


def test_every_cell_has_the_colours_of_the_picture(terminal):
    picture = Image.open(PICTURE)
    pane = terminal([*VIEWER, "--width", picture.width, PICTURE], columns=100, lines=50)
    assert picture_lines(pane) == expected_lines(picture)


def test_the_animation_advances_in_place_and_ctrl_c_gives_the_cursor_back(terminal):
    window = terminal.start([*VIEWER, "--loop", ANIMATION], columns=80, lines=25)
    seen = set()
    deadline = time.monotonic() + 20
    # The sunrise changes every frame (90 ms); a few captures must differ.
    while len(seen) < 3 and time.monotonic() < deadline:
        pane = window.capture()
        lines = picture_lines(pane)
        # Drawn in place: never more lines than one frame has (fewer only
        # while the first frame is being written).
        assert len(lines) <= 24, len(lines)
        if len(lines) == 24:
            seen.add(tuple(map(tuple, lines)))
            assert not window.cursor_visible()
        time.sleep(0.05)
    assert len(seen) >= 3, "the animation did not advance"
    assert not window.finished(), "--loop must play until interrupted"
    window.send_keys("C-c")
    assert window.wait() == 130
    assert window.cursor_visible()


def test_an_animation_without_loop_plays_once_and_ends(terminal):
    started = time.monotonic()
    pane = terminal([*VIEWER, ANIMATION], columns=80, lines=25)
    # 32 frames of 90 ms.
    assert time.monotonic() - started > 2.5
    frames = Image.open(ANIMATION)
    frames.seek(frames.n_frames - 1)
    assert picture_lines(pane) == expected_lines(frames.convert("RGB").resize((80, 48), Image.Resampling.NEAREST))
