"""zorvane-show's options in a real terminal (tmux), every cell's colours
checked against the picture resized as the viewer resizes: titles, several
files, grids, centring, enlarging, sizes, the first frame only, rounds."""

import shutil
import tempfile
import time
from pathlib import Path

import pytest
from PIL import Image

from picture_cases import flag, photo, shown_at
from terminal_cells import ANIMATION, LOWER_HALF_BLOCK, PICTURE, expected_lines, picture_lines, read_cells
from test_viewer import WIDE_NAME, fitted
from test_viewer_signals import history_while_playing, wait_for_frames
from test_viewer_terminal import VIEWER


def text_of(cells):
    return "".join(character for character, _, _ in cells)


def block(rows, top, left, width, lines):
    """A rectangle of the window as (lower, upper) colours of its cells;
    None for a cell that is not a lower half block."""
    return [
        [(fg, bg) if character == LOWER_HALF_BLOCK else None for character, fg, bg in rows[top + i][left : left + width]]
        for i in range(lines)
    ]


def blank(rows, top, left, width, lines):
    """Whether a rectangle of the window shows nothing: spaces, or beyond
    the end of its lines, in the terminal's own colours."""
    return all(
        cell == (" ", None, None) for i in range(lines) for cell in rows[top + i][left : left + width]
    )


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("options")
    paths = {"landscape": PICTURE}
    for name, picture in [
        ("flag", flag()),
        ("mirrored", Image.open(PICTURE).transpose(Image.Transpose.FLIP_LEFT_RIGHT)),
        ("photo", photo(16, 8)),
    ]:
        paths[name] = folder / f"{name}.png"
        picture.save(paths[name])
    return paths


def picture(pictures, name):
    return Image.open(pictures[name]).convert("RGB")


def test_several_files_each_under_its_title(terminal, pictures):
    pane = terminal([*VIEWER, "--title", pictures["landscape"], pictures["flag"]], columns=100, lines=60)
    rows = read_cells(pane)
    # Each at its own size, under its name, one after the other.
    assert text_of(rows[0]) == str(pictures["landscape"])[:100]
    assert block(rows, 1, 0, 80, 24) == expected_lines(picture(pictures, "landscape"))
    assert text_of(rows[25]) == str(pictures["flag"])[:100]
    assert block(rows, 26, 0, 8, 2) == expected_lines(picture(pictures, "flag"))
    assert len(picture_lines(pane)) == 26


def test_a_grid_of_two_columns(terminal, pictures):
    names = ["landscape", "flag", "mirrored"]
    pane = terminal([*VIEWER, "--grid", "2", *(pictures[name] for name in names)], columns=81, lines=40)
    rows = read_cells(pane)
    # Boxes of (81 - 1) // 2 = 40 cells by 20 lines, a column apart; the
    # landscape halved, the flag at its own size, at the top left of its box.
    assert block(rows, 0, 0, 40, 12) == expected_lines(shown_at(picture(pictures, "landscape"), (40, 24)))
    assert blank(rows, 0, 40, 1, 12)
    assert block(rows, 0, 41, 8, 2) == expected_lines(picture(pictures, "flag"))
    assert blank(rows, 0, 49, 32, 2) and blank(rows, 2, 41, 40, 10)
    # The next row of the grid right under the tallest picture of this one.
    assert block(rows, 12, 0, 40, 12) == expected_lines(shown_at(picture(pictures, "mirrored"), (40, 24)))
    assert len(picture_lines(pane)) == 24


def test_a_grid_of_three_columns_and_two_rows_with_titles(terminal, pictures):
    names = ["landscape", "mirrored", "landscape", "flag"]
    pane = terminal([*VIEWER, "--grid", "3x2", "--title", *(pictures[name] for name in names)], columns=122, lines=27)
    rows = read_cells(pane)
    # Boxes of (122 - 2) // 3 = 40 cells by (27 - 1) // 2 = 13 lines: a
    # title and 12 lines of picture.
    for column, name in enumerate(names[:3]):
        left = 41 * column
        assert text_of(rows[0][left : left + 40]).rstrip() == str(pictures[name])[:40]
        assert block(rows, 1, left, 40, 12) == expected_lines(shown_at(picture(pictures, name), (40, 24)))
    assert text_of(rows[13][:40]).rstrip() == str(pictures["flag"])[:40]
    assert block(rows, 14, 0, 8, 2) == expected_lines(picture(pictures, "flag"))
    assert len(picture_lines(pane)) == 14


def test_center_shifts_the_picture_to_the_middle(terminal, pictures):
    pane = terminal([*VIEWER, "--center", pictures["landscape"]], columns=120, lines=30)
    rows = read_cells(pane)
    # (120 - 80) // 2 cells to the left of each line.
    assert blank(rows, 0, 0, 20, 24)
    assert block(rows, 0, 20, 80, 24) == expected_lines(picture(pictures, "landscape"))
    assert len(picture_lines(pane)) == 24


@pytest.mark.parametrize(
    "name, arguments, size",
    [
        # Never enlarged unless asked.
        ("flag", [], (8, 4)),
        # To fill 80x24 cells: ten times, every pixel a sharp 10x10 square.
        ("flag", ["--upscale"], (80, 40)),
        # A photo, more than 64 colours: enlarged smoothly.
        ("photo", ["--upscale"], (80, 40)),
    ],
)
def test_upscale_enlarges_a_small_picture_to_fill_the_window(terminal, pictures, name, arguments, size):
    pane = terminal([*VIEWER, *arguments, pictures[name]], columns=80, lines=25)
    assert picture_lines(pane) == expected_lines(shown_at(picture(pictures, name), size))


@pytest.mark.parametrize(
    "size, fitted",
    [
        ("40x", (40, 24)),
        ("x10", (33, 20)),
        # The picture keeps its shape within both.
        ("40x10", (33, 20)),
        ("100x40", (100, 60)),
    ],
)
def test_size_option(terminal, pictures, size, fitted):
    pane = terminal([*VIEWER, "-s", size, pictures["landscape"]], columns=100, lines=50)
    assert picture_lines(pane) == expected_lines(shown_at(picture(pictures, "landscape"), fitted))


def test_still_shows_the_first_frame_of_an_animation_and_ends(terminal):
    pane = terminal([*VIEWER, "--still", ANIMATION], columns=80, lines=25)
    first = Image.open(ANIMATION).convert("RGB")
    assert picture_lines(pane) == expected_lines(first)


COLOURS = [(230, 20, 20), (20, 200, 40), (30, 40, 220)]


@pytest.fixture(scope="module")
def three_colours(tmp_path_factory):
    """Three flat 4x2 frames, red, green and blue, 300 ms each."""
    path = tmp_path_factory.mktemp("rounds") / "three.gif"
    frames = [Image.new("RGB", (4, 2), colour) for colour in COLOURS]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=300, loop=0)
    return path


@pytest.mark.parametrize("arguments, rounds", [([], 1), (["--loop", "2"], 2), (["--loop", "3", "--frames", "2"], 3)])
def test_rounds_and_frames(terminal, three_colours, arguments, rounds):
    window = terminal.start([*VIEWER, *arguments, three_colours], 40, 10)
    frames = 2 if "--frames" in arguments else 3
    shown = []
    finished = False
    while not finished:
        # Once more after the end: the last frame is not waited out.
        finished = window.finished()
        lines = picture_lines(window.capture())
        if lines and (not shown or shown[-1] != lines):
            shown.append(lines)
        time.sleep(0.03)
    assert window.wait() == 0
    assert shown == [[[(colour, colour)] * 4] for colour in COLOURS[:frames]] * rounds


@pytest.fixture
def short_folder():
    """A folder whose path is short enough for a name in it to show in a
    title: the temporary folders of tests take most of a narrow window."""
    folder = Path(tempfile.mkdtemp(prefix="zv", dir="/tmp"))
    yield folder
    shutil.rmtree(folder)


def test_an_animation_under_a_title_wider_than_the_window_plays_in_place(terminal, short_folder):
    path = short_folder / WIDE_NAME.replace(".png", ".gif")
    path.write_bytes(ANIMATION.read_bytes())
    window = terminal.start([*VIEWER, "--title", "--loop", path], 40, 20)
    # Fitted to the window's width: 40 cells by 12 lines.
    wait_for_frames(window, 12, count=3)
    assert max(history_while_playing(window)) == 0
    rows = [text_of(cells) for cells in read_cells(window.capture())]
    # One title, on one line, as much of the name as fits in 40 columns.
    assert [row for row in rows if row.startswith(str(short_folder))] == [fitted(str(path), 40)], rows
    window.send_keys("C-c")
    assert window.wait() == 130
