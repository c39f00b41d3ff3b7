"""Frames drawn over each other on a terminal: each one synchronized update,
writing only the runs of cells that changed, and leaving on the screen
exactly what drawing the frame whole leaves."""

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from emulated_terminal import BEGIN_SYNCHRONIZED, END_SYNCHRONIZED, EmulatedTerminal, shown_alone
from zorvane_picture.cells.text import ansi_bytes
from zorvane_picture.engine import TRANSPARENT_KEY
from zorvane_picture.cells.prepared import Prepared
from zorvane_picture.screens.half_blocks import HalfBlockScreen, KeyedFrame, Placement
from zorvane_picture.screens.screen import held_bytes
from zorvane_picture.terminal import Terminal

COLUMNS, LINES = 40, 16
KEYS = [0x102030, 0xC83232, 0x32C850, 0x3246C8, 0xFAFAFA, TRANSPARENT_KEY]


def frame_bytes(keys, system, indent=0, title=None):
    """A frame as the viewer encodes it: its lines indented, under a title."""
    above = b" " * indent + title + b"\n" if title else b""
    return KeyedFrame(Prepared(np.asarray(keys, np.int32)), system, Placement(above, indent))


@pytest.fixture
def emulated():
    terminal = EmulatedTerminal(COLUMNS, LINES)
    yield terminal
    terminal.close()


def keys_of(colours):
    return [[KEYS[index] for index in row] for row in colours]


@st.composite
def frame_sequences(draw):
    """A first frame of random cells, then frames each changed from the one
    before in a few cells, or not at all."""
    width = draw(st.integers(1, 12))
    lines = draw(st.integers(1, 5))
    first = draw(st.lists(st.lists(st.integers(0, len(KEYS) - 1), min_size=width, max_size=width),
                          min_size=2 * lines, max_size=2 * lines))  # fmt: skip
    frames = [first]
    for _ in range(draw(st.integers(1, 5))):
        frame = [row[:] for row in frames[-1]]
        for _ in range(draw(st.integers(0, 6))):
            row, column = draw(st.integers(0, 2 * lines - 1)), draw(st.integers(0, width - 1))
            frame[row][column] = draw(st.integers(0, len(KEYS) - 1))
        frames.append(frame)
    return frames


@pytest.mark.parametrize("system", ["truecolor", "256", "16"])
@settings(max_examples=60, deadline=None)
@given(frames=frame_sequences(), indent=st.integers(0, 3), titled=st.booleans())
def test_every_frame_leaves_the_screen_as_drawing_it_whole_does(system, frames, indent, titled):
    emulated = EmulatedTerminal(COLUMNS, LINES)
    try:
        screen = HalfBlockScreen(Terminal(emulated.slave), system)
        title = b"clip.gif" if titled else None
        for colours in frames:
            data = frame_bytes(keys_of(colours), system, indent, title)
            height = data.count(b"\n")
            screen.draw(data, afresh=False)
            written = emulated.read()
            assert written.startswith(BEGIN_SYNCHRONIZED) and written.endswith(END_SYNCHRONIZED) or not written
            assert emulated.cells(height, COLUMNS) == shown_alone(data, COLUMNS, height)
            # The cursor is below the frame, at the start of the line.
            assert (emulated.screen.cursor.x, emulated.screen.cursor.y) == (0, height)
    finally:
        emulated.close()


def test_only_the_cells_that_changed_are_written_and_an_unchanged_frame_writes_nothing(emulated):
    screen = HalfBlockScreen(Terminal(emulated.slave), "truecolor")
    colours = [[index % 4 for index in range(30)] for _ in range(12)]
    screen.draw(frame_bytes(keys_of(colours), "truecolor"), afresh=False)
    whole = emulated.read()
    screen.draw(frame_bytes(keys_of(colours), "truecolor"), afresh=False)
    assert emulated.read() == b""
    # Two cells of the fourth line, one above the other, in the 21st column.
    colours[6][20] = colours[7][20] = 4
    screen.draw(frame_bytes(keys_of(colours), "truecolor"), afresh=False)
    written = emulated.read()
    # Up to the fourth line (of 6), over to the 21st column, the one cell,
    # and back below the frame.
    assert written == (BEGIN_SYNCHRONIZED + b"\x1b[3F\x1b[21G" + b"\x1b[38;2;250;250;250;48;2;250;250;250m\xe2\x96\x84\x1b[0m"
                       + b"\r\x1b[3B" + END_SYNCHRONIZED)  # fmt: skip
    assert len(written) < len(whole) / 20


@pytest.mark.parametrize(("indent", "title"), [(0, None), (2, None), (0, b"clip.gif"), (3, b"clip.gif")])
@pytest.mark.parametrize("system", ["truecolor", "256", "16"])
def test_a_frame_is_the_text_of_its_cells_under_its_title_each_line_indented(system, indent, title):
    keys = keys_of([[0, 1, 5, 5], [2, 2, 5, 3], [4, 0, 1, 1], [5, 5, 5, 5]])
    pad = b" " * indent
    lines = ansi_bytes(Prepared(np.asarray(keys, np.int32)), system).split(b"\n")[:-1]
    expected = (pad + title + b"\n" if title else b"") + b"".join(pad + line + b"\n" for line in lines)
    assert frame_bytes(keys, system, indent, title) == expected


@pytest.mark.parametrize(
    "placed_elsewhere",
    [
        lambda colours: frame_bytes(keys_of(colours), "truecolor", indent=2, title=b"a.gif"),
        lambda colours: frame_bytes(keys_of(colours), "truecolor", title=b"b.gif"),
        lambda colours: frame_bytes(keys_of(colours), "256", title=b"a.gif"),
        lambda colours: frame_bytes(keys_of([row + [0] for row in colours]), "truecolor", title=b"a.gif"),
        lambda colours: bytes(frame_bytes(keys_of(colours), "truecolor", title=b"a.gif")),  # no keys to diff on
    ],
    ids=["moved", "titled otherwise", "other colours", "wider", "bytes alone"],
)
def test_a_frame_placed_or_coloured_otherwise_than_the_one_before_is_written_whole(emulated, placed_elsewhere):
    screen = HalfBlockScreen(Terminal(emulated.slave), "truecolor")
    colours = [[index % 4 for index in range(10)] for _ in range(4)]
    screen.draw(frame_bytes(keys_of(colours), "truecolor", title=b"a.gif"), afresh=False)
    emulated.read()
    data = placed_elsewhere(colours)
    screen.draw(data, afresh=False)
    assert emulated.read().count(b"\xe2\x96\x84") == data.count(b"\xe2\x96\x84") > 0  # every cell
    height = data.count(b"\n")
    assert emulated.cells(height, COLUMNS) == shown_alone(data, COLUMNS, height)


@pytest.mark.parametrize(("width", "lines"), [(1, 1), (30, 6), (200, 60)])
def test_a_kept_frame_counts_its_keys_with_its_bytes(width, lines):
    frame = frame_bytes(np.zeros((2 * lines, width), np.int32), "truecolor", indent=2)
    assert held_bytes(frame) == len(frame) + 2 * lines * width * 4
    assert held_bytes(bytes(frame)) == len(frame)


def test_a_frame_drawn_afresh_or_after_a_stop_is_written_whole(emulated):
    terminal = Terminal(emulated.slave)
    screen = HalfBlockScreen(terminal, "truecolor")
    colours = [[index % 4 for index in range(10)] for _ in range(4)]
    data = frame_bytes(keys_of(colours), "truecolor")
    screen.draw(data, afresh=False)
    emulated.read()
    terminal.resumed = True  # the shell may have written over it meanwhile
    screen.draw(data, afresh=False)
    assert data.replace(b"\n", b"\r\n") in emulated.read()  # the driver adds the returns
    screen.draw(data, afresh=True)
    assert emulated.read().count(b"\xe2\x96\x84") == 20  # every cell


def test_an_update_cut_short_is_ended_when_the_terminal_is_restored(emulated, monkeypatch):
    import zorvane_picture.terminal.output as output

    terminal = Terminal(emulated.slave)
    written = output.write_all

    def cut_short(fd, data):
        written(fd, data[: len(data) // 2])
        raise KeyboardInterrupt  # Ctrl-C once the output took nothing more for a while

    monkeypatch.setattr(output, "write_all", cut_short)
    with pytest.raises(KeyboardInterrupt):
        terminal.write_synchronized(b"x" * 1000)
    monkeypatch.setattr(output, "write_all", written)
    terminal.restore()
    # Else a terminal that knows the mode would show nothing more until its own time-out.
    assert emulated.read().endswith(END_SYNCHRONIZED + b"\x1b[0m")
