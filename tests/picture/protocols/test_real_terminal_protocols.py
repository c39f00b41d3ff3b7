"""zorvane-show's pictures in real terminals (real_terminals.py): the
protocol each chooses by itself, the screenshot against the source pixel by
pixel, animations played in place, through tmux with passthrough on and
off; and detection run in each terminal: what it chose, how long it took,
and nothing left on the screen or in the input."""

from __future__ import annotations

import json
import sys
import time

import numpy as np
import pytest
from PIL import Image

from picture_cases import noise, photo
from picture_decoders import decode_sixel
from real_terminals import CELL_SIZES, _inside_tmux
from screen_pictures import drawn_box
from test_protocol_detection import DETECT
from test_viewer import show, viewer_command
from zorvane_picture.colour.difference import ciede2000, srgb_to_lab

COLUMNS, LINES = 40, 12
# What each terminal draws by itself, and what it is asked to draw.
DRAWN = [
    pytest.param("kitty", [], "kitty", id="kitty-kitty"),
    pytest.param("mlterm", ["-p", "iterm2"], "iterm2", id="iterm2-mlterm"),
    pytest.param("xterm-vt340", [], "sixel", id="sixel-xterm-vt340"),
    pytest.param("mlterm", [], "sixel", id="sixel-mlterm"),
    pytest.param("foot", [], "sixel", id="sixel-foot"),
]


def mean_difference(shown, source):
    return float(ciede2000(srgb_to_lab(np.asarray(shown.convert("RGB"))),
                           srgb_to_lab(np.asarray(source.convert("RGB")))).mean())  # fmt: skip


def cells_picture(name, columns, lines, seed=3):
    """A photo exactly `columns` x `lines` of the terminal's cells: drawn at
    its own size, it is compared with no resizing in between."""
    width, height = CELL_SIZES[name]
    return photo(columns * width, lines * height, seed)


@pytest.mark.parametrize("name, arguments, protocol", DRAWN)
def test_a_picture_is_shown_with_its_own_pixels(real_terminals, tmp_path, name, arguments, protocol):
    source = cells_picture(name, 20, 8)
    path = tmp_path / "photo.png"
    source.save(path)
    script = f'{" ".join(viewer_command())} {" ".join(arguments)} {path}; printf after'
    screenshot = real_terminals.run(name, ["sh", "-c", script], COLUMNS, LINES)
    shown = screenshot.crop((0, 0, *source.size))
    if protocol == "sixel":
        # What the stream says (the same pixels into a pipe), to the rounding
        # of percents; near the noisy source with 256 colours undithered.
        stream = show("-p", "sixel", path).stdout
        decoded = decode_sixel(stream[stream.index(b"\x1bP") : stream.rindex(b"\x1b\\") + 2])
        assert np.abs(np.asarray(shown, np.int16) - np.asarray(decoded, np.int16)).max() <= 1
        assert mean_difference(shown, source) <= 4.0
    else:
        # Exact pixels.
        assert mean_difference(shown, source) <= 0.5
    # The text after it starts on the line below it, at the left.
    cell_width, cell_height = CELL_SIZES[name]
    below = np.asarray(screenshot.convert("L").crop((0, 8 * cell_height, 5 * cell_width, 9 * cell_height)))
    background = np.asarray(screenshot.convert("L"))[-1, -1]
    assert (below != background).any(), "no text below the picture"
    assert (np.asarray(screenshot.convert("L"))[9 * cell_height :] == background).all(), "text below its line"


def frames_file(tmp_path, name):
    frames = [cells_picture(name, 10, 4, seed) for seed in range(4)]
    path = tmp_path / "animation.gif"
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=30, loop=0)
    return path, Image.open(path)


@pytest.mark.parametrize("name, arguments", [("kitty", []), ("mlterm", ["-p", "iterm2"]), ("xterm-vt340", [])])
def test_an_animation_plays_in_place_and_its_last_frame_stays(real_terminals, tmp_path, name, arguments):
    path, animation = frames_file(tmp_path, name)
    animation.seek(3)
    last = animation.convert("RGB")
    script = f'{" ".join(viewer_command())} {" ".join(arguments)} --loop 2 {path}; printf after'
    screenshot = real_terminals.run(name, ["sh", "-c", script], COLUMNS, LINES)
    # Sixel is quantised, and the GIF's palette too: near, not exact.
    assert mean_difference(screenshot.crop((0, 0, *last.size)), last) < 2.5
    cell_width, cell_height = CELL_SIZES[name]
    screen = np.asarray(screenshot.convert("L"))
    background = screen[-1, -1]
    # Nothing beside it, nothing below the "after" line: one picture, in place.
    assert (screen[: 4 * cell_height, last.width :] == background).all()
    assert (screen[5 * cell_height :] == background).all()


def test_kitty_never_shows_an_animations_place_blank_while_it_plays(real_terminals, tmp_path):
    # Large photos, so that each frame takes kitty a while to receive.
    frames = [cells_picture("kitty", 78, 22, seed) for seed in range(6)]
    path = tmp_path / "animation.gif"
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=20, loop=0)
    terminal = real_terminals.start("kitty", [*viewer_command(), "--loop", "0", path], 80, 24)
    width, height = frames[0].size
    blank: list[bool] = []
    deadline = time.monotonic() + 30
    while len(blank) < 24:
        assert time.monotonic() < deadline and not terminal.finished()
        screen = np.asarray(real_terminals.display.screenshot(terminal.geometry).convert("L"))
        # The picture's place is blank where it shows the background (the
        # empty last line's) for most of its pixels.
        shown = (screen[:height, :width] != screen[-1, -1]).mean() > 0.5
        if blank or shown:  # from the first frame drawn on
            blank.append(not shown)
        time.sleep(0.03)
    assert not any(blank), f"{sum(blank)} of {len(blank)} screenshots show the place blank"


@pytest.mark.parametrize(
    "name, protocol",
    [("xterm", "half"), ("xterm-vt340", "sixel"), ("kitty", "kitty"), ("mlterm", "sixel"), ("foot", "sixel")],
)
@pytest.mark.timing
def test_each_terminal_is_detected_at_once_and_leaves_nothing_behind(real_terminals, tmp_path, name, protocol):
    result = tmp_path / "result.json"
    screenshot = real_terminals.run(name, [sys.executable, "-c", DETECT, result], COLUMNS, LINES)
    found = json.loads(result.read_text())
    assert found["protocol"] == protocol
    assert list(found["cell"]) == list(CELL_SIZES[name])
    assert found["seconds"] < 0.01 if name != "foot" else found["seconds"] < 0.05
    assert found["left"] == ""
    # Nothing on the screen (the harness hides the cursor once it is done).
    screen = np.asarray(screenshot.convert("RGB"))
    assert (screen == screen[-1, -1]).all()


@pytest.mark.timing
@pytest.mark.parametrize("passthrough, protocol", [(True, "sixel"), (False, "half")])
def test_through_tmux_the_terminal_outside_is_asked_only_with_passthrough(real_terminals, tmp_path, passthrough,
                                                                          protocol):  # fmt: skip
    result = tmp_path / "result.json"
    marker = tmp_path / "done"
    command = _inside_tmux(["sh", "-c", f"{sys.executable} -c '{DETECT}' {result}; touch {marker}; sleep 60"],
                           passthrough, tmp_path / "tmux")  # fmt: skip
    terminal = real_terminals.start("xterm-vt340", command, COLUMNS, LINES)
    assert terminal.wait(marker=marker) is None
    found = json.loads(result.read_text())
    assert (found["protocol"], found["tmux"], found["left"]) == (protocol, True, "")
    assert found["seconds"] < 0.1
    if passthrough:
        assert list(found["cell"]) == list(CELL_SIZES["xterm-vt340"])


@pytest.mark.parametrize("name, arguments", [("xterm-vt340", []), ("kitty", []), ("mlterm", ["-p", "iterm2"])])
def test_through_tmux_with_passthrough_the_picture_reaches_the_terminal_outside(real_terminals, tmp_path, name,
                                                                                 arguments):  # fmt: skip
    source = cells_picture(name, 20, 8)
    path = tmp_path / "photo.png"
    source.save(path)
    marker = tmp_path / "done"
    script = f'{" ".join(viewer_command())} {" ".join(arguments)} {path}; touch {marker}; sleep 60'
    command = _inside_tmux(["sh", "-c", script], True, tmp_path / "tmux")
    terminal = real_terminals.start(name, command, COLUMNS, LINES)
    assert terminal.wait(marker=marker) is None
    shown = terminal.screenshot().crop((0, 0, *source.size))
    assert mean_difference(shown, source) <= (0.5 if arguments or name == "kitty" else 4.0)


@pytest.mark.parametrize("name, arguments", [("xterm-vt340", []), ("mlterm", ["-p", "iterm2"])])
def test_through_tmux_a_picture_past_what_tmux_passes_is_drawn_smaller_and_told(real_terminals, tmp_path, name,
                                                                                 arguments):  # fmt: skip
    # Noise: its one sixel or iTerm2 sequence is over tmux's 1 MiB.
    path = tmp_path / "noise.png"
    noise(700, 400, seed=5).save(path)
    errors, status, marker = tmp_path / "errors", tmp_path / "status", tmp_path / "done"
    script = (f'{" ".join(viewer_command())} {" ".join(arguments)} {path} 2>{errors}; echo $? >{status}; '
              f"touch {marker}; sleep 60")  # fmt: skip
    terminal = real_terminals.start(name, _inside_tmux(["sh", "-c", script], True, tmp_path / "tmux"), 120, 40)
    assert terminal.wait(marker=marker) is None
    screen = np.asarray(terminal.screenshot().convert("L"))
    # Drawn where it was asked, though smaller: a noise's pixels at the top
    # left, not the background (the empty line above tmux's status line).
    background = screen[-2 * CELL_SIZES[name][1], -1]
    assert (screen[:200, :300] != background).mean() > 0.9
    assert status.read_text() == "0\n"
    assert errors.read_text() == f"zorvane-show: {path}: drawn smaller: tmux drops a picture's sequence over 1 MB\n"


RICH = """
import sys
from PIL import Image
from rich.console import Console
from rich.panel import Panel
from rich.table import Table
from zorvane_picture import Picture
console = Console()
picture = Image.open(sys.argv[1])
table = Table(show_header=False)
table.add_row("left", Picture(picture), "right")
console.print(Panel(Picture(picture), expand=False))
console.print(table)
console.print("after")
"""


@pytest.mark.parametrize("name", ["kitty", "xterm-vt340"])
def test_a_rich_picture_takes_exactly_its_cells_in_a_panel_and_a_table(real_terminals, tmp_path, name):
    source = cells_picture(name, 6, 3)
    path = tmp_path / "photo.png"
    source.save(path)
    screenshot = real_terminals.run(name, [sys.executable, "-c", RICH, path], COLUMNS, 16)
    cell_width, cell_height = CELL_SIZES[name]
    # In the panel: after its border and a space, on the line below its top.
    in_panel = screenshot.crop((2 * cell_width, cell_height, 2 * cell_width + source.width,
                                cell_height + source.height))  # fmt: skip
    # In the table: its top border, then a row of "│ left │ picture │".
    in_table = screenshot.crop((9 * cell_width, 6 * cell_height, 9 * cell_width + source.width,
                                6 * cell_height + source.height))  # fmt: skip
    bound = 0.5 if name == "kitty" else 4.0
    assert mean_difference(in_panel, source) <= bound
    assert mean_difference(in_table, source) <= bound
    # The borders right of each picture are whole: the panel's at column 9,
    # the table's at 16, on each of the picture's lines.
    screen = np.asarray(screenshot.convert("L")).astype(int)
    background = screen[-1, -1]
    for column, top in [(9, 1), (16, 6)]:
        for line in range(top, top + 3):
            box = screen[line * cell_height : (line + 1) * cell_height, column * cell_width : (column + 1) * cell_width]
            assert (box != background).any(), (column, line)


def test_a_photo_larger_than_xterms_sixel_area_is_drawn_within_it(real_terminals, tmp_path):
    # 200x60 cells of 6x13 pixels: a window of 1200x780, wider than the
    # 1000x1000 pixels that xterm draws of a sixel picture at most.
    path = tmp_path / "photo.png"
    photo(2400, 1600).save(path)
    script = f"{' '.join(viewer_command())} {path}; printf after"
    screenshot = real_terminals.run("xterm-vt340", ["sh", "-c", script], 200, 60)
    width, height = CELL_SIZES["xterm-vt340"]
    # Drawn whole on its 52 lines, within the area; the text below it.
    assert drawn_box(screenshot.crop((0, 0, 200 * width, 52 * height))) == (0, 0, 1000, 667)
    assert drawn_box(screenshot.crop((0, 52 * height, 200 * width, 53 * height))) is not None


@pytest.mark.parametrize("term", ["xterm", "xterm-256color"])
def test_xterm_is_drawn_in_the_colours_it_names_itself_as_drawing(real_terminals, tmp_path, term):
    # TERM alone says 16 colours (a mean CIEDE2000 of 21 here) or 256 (8);
    # xterm answers XTerm(379), which draws every colour.
    source = photo(40, 24)
    path = tmp_path / "photo.png"
    source.save(path)
    script = f"{' '.join(viewer_command())} -p half --width 40 {path}; printf after"
    screenshot = real_terminals.run("xterm", ["sh", "-c", script], COLUMNS, LINES,
                                    env={"TERM": term, "COLORTERM": None})  # fmt: skip
    width, height = CELL_SIZES["xterm"]
    # On 6x13 cells the 24 rows of 40 keep their shape in 22 half blocks.
    # The 6x13 font has no half block: xterm draws a dotted box in the
    # lower pixel's colour over the upper one's, read at each cell's corner.
    pixels = np.asarray(screenshot.convert("RGB"))
    shown = Image.fromarray(pixels[np.arange(11) * height + 1][:, np.arange(40) * width])
    upper_pixels = Image.fromarray(np.asarray(source.resize((40, 22), Image.Resampling.LANCZOS))[::2])
    assert mean_difference(shown, upper_pixels) <= 0.5


@pytest.mark.parametrize("name, size, lines", [("xterm", (40, 26), 12), ("kitty", (40, 34), 16)])
def test_half_blocks_keep_the_pictures_shape_on_the_terminals_cells(real_terminals, tmp_path, name, size, lines):
    # Cells of 6x13 and 8x17 pixels: half a cell is a little taller than
    # wide, so the picture takes fewer lines than its rows halved.
    path = tmp_path / "photo.png"
    photo(*size).save(path)
    script = f"{' '.join(viewer_command())} -p half --width 40 {path}; printf after"
    screenshot = real_terminals.run(name, ["sh", "-c", script], 40, 20)
    width, height = CELL_SIZES[name]
    assert drawn_box(screenshot.crop((0, 0, 40 * width, lines * height))) == (0, 0, 40 * width, lines * height)
    # The line below holds only the text that follows.
    assert drawn_box(screenshot.crop((0, lines * height, 40 * width, (lines + 1) * height)))[2] < 6 * width
