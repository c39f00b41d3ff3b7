"""zorvane-show's command line without a terminal: output, exit statuses and
one-line errors."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unicodedata
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

from picture_cases import UNREADABLE_FILES
from terminal_cells import ANIMATION, PICTURE, expected_lines, half_blocks, picture_lines
from zorvane_picture.terminal import detect_color_system
from zorvane_picture.terminal.detect import from_environment
from zorvane_picture.viewer.main import parse_arguments, parser


def viewer_command():
    """The console script beside this interpreter, as pip installed it."""
    script = Path(sys.executable).parent / "zorvane-show"
    return [str(script)] if script.exists() else [shutil.which("zorvane-show") or "zorvane-show"]


def show(*arguments, stdin=None, columns=80, lines=25, module=False, cwd=None):
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR", "COLORTERM")}
    env.update(COLUMNS=str(columns), LINES=str(lines), COLORTERM="truecolor")
    command = [sys.executable, "-m", "zorvane_picture"] if module else viewer_command()
    return subprocess.run(
        [*command, *map(str, arguments)], input=stdin, capture_output=True, env=env, timeout=60, cwd=cwd
    )


@pytest.mark.parametrize("module", [False, True])
def test_the_script_and_python_m_draw_the_same_exact_picture(module):
    result = show("--width", 80, PICTURE, module=module)
    assert result.returncode == 0 and result.stderr == b""
    assert picture_lines(result.stdout.decode()) == expected_lines(Image.open(PICTURE))


def test_a_picture_on_stdin():
    result = show("--width", 80, "-", stdin=PICTURE.read_bytes())
    assert result.returncode == 0, result.stderr
    assert picture_lines(result.stdout.decode()) == expected_lines(Image.open(PICTURE))


@pytest.mark.parametrize(
    "arguments, size",
    [
        ([], (80, 24)),  # the terminal's 25 lines, less one
        (["--width", 20], (20, 6)),
        (["--height", 3], (10, 3)),
        (["--width", 100, "--height", 6], (20, 6)),
    ],
)
def test_sizes(arguments, size):
    result = show(*arguments, PICTURE, columns=200, lines=25)
    shown = picture_lines(result.stdout.decode())
    assert (len(shown[0]), len(shown)) == size


@pytest.mark.parametrize(
    "color_system, code",
    [("truecolor", "38;2;"), ("256", "38;5;"), ("16", "\x1b[3"), ("standard", "\x1b[3")],
)
def test_colour_systems(color_system, code):
    output = show("--color-system", color_system, "--width", 10, PICTURE).stdout.decode()
    assert code in output
    assert ("38;2;" in output) == (color_system == "truecolor")


@pytest.mark.parametrize(
    "colorterm, term, expected",
    [
        ("truecolor", "xterm", "truecolor"),
        ("24bit", "dumb", "truecolor"),
        # TERM alone, for the terminals whose name says every colour.
        (None, "xterm-direct", "truecolor"),
        (None, "kitty-direct", "truecolor"),
        (None, "tmux-direct", "truecolor"),
        (None, "xterm-direct256", "truecolor"),
        (None, "xterm-kitty", "truecolor"),
        (None, "alacritty", "truecolor"),
        (None, "wezterm", "truecolor"),
        (None, "foot", "truecolor"),
        ("", "XTERM-DIRECT", "truecolor"),
        # Names that say nothing of 24-bit colour.
        (None, "xterm-256color", "256"),
        (None, "tmux-256color", "256"),
        (None, "kitty", "256"),
        (None, "screen", "16"),
        (None, "xterm", "16"),
        (None, "direct", "16"),
        (None, "xterm-directory", "16"),
        (None, None, "16"),
    ],
)
def test_the_colour_system_comes_from_colorterm_and_term(monkeypatch, colorterm, term, expected):
    for name, value in (("COLORTERM", colorterm), ("TERM", term)):
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    assert detect_color_system() == expected


def test_options_reach_prepare(tmp_path):
    clear = tmp_path / "clear.png"
    Image.new("RGBA", (4, 2), (0, 0, 0, 0)).save(clear)
    over_navy = show("--background", "navy", "--width", 4, clear).stdout.decode()
    assert half_blocks(over_navy) == [[((0, 0, 128), (0, 0, 128))] * 4]
    photo = tmp_path / "photo.png"
    Image.open(PICTURE).resize((160, 96), Image.Resampling.BILINEAR).save(photo)
    few = show("--colors", 4, "--dither", "diffusion", "--quantizer", "mediancut", "--width", 40, photo).stdout.decode()
    assert len({colour for line in picture_lines(few) for cell in line for colour in cell}) <= 4


@pytest.mark.parametrize(
    "arguments, frames, last",
    [
        ([], 1, 0),  # into a pipe, the first frame only
        (["--frames", "5"], 5, 4),
        (["--loop", "2"], 64, 31),
        (["--loop", "2", "--frames", "3"], 6, 2),
    ],
)
def test_an_animation_into_a_pipe_is_its_first_frame_unless_more_is_asked(arguments, frames, last):
    result = show("--width", 20, *arguments, ANIMATION)
    assert result.returncode == 0 and result.stderr == b""
    output = result.stdout.decode()
    # Each frame after the first goes back up over the one before, to the
    # first column of its 6 lines; no cursor hiding outside a terminal.
    assert output.count("\x1b[6F") == frames - 1
    assert "\x1b[?25" not in output
    animation = Image.open(ANIMATION)
    animation.seek(last)
    shown = output.rsplit("\x1b[6F", 1)[-1]
    resized = animation.convert("RGB").resize((20, 12), Image.Resampling.LANCZOS, reducing_gap=3.0)
    assert picture_lines(shown) == expected_lines(resized)


@pytest.mark.parametrize("make_path, reason", [case[1:] for case in UNREADABLE_FILES], ids=[case[0] for case in UNREADABLE_FILES])
def test_bad_files_exit_1_with_one_line(tmp_path, make_path, reason):
    path = make_path(tmp_path)
    result = show(path)
    assert result.returncode == 1 and result.stdout == b""
    message = result.stderr.decode()
    assert message == f"zorvane-show: {path}: {reason}" + message[len(f"zorvane-show: {path}: {reason}"):]
    assert message.count("\n") == 1 and "Traceback" not in message


def test_a_size_the_shape_makes_absurd_exits_1_with_one_line():
    result = show("--height", 6000, PICTURE)
    assert result.returncode == 1 and result.stdout == b""
    assert result.stderr.decode() == (
        f"zorvane-show: {PICTURE}: a 80x48 picture fitted to that size would be 20000 cells wide and 6000 lines "
        "tall; at most 10000 either way and 1000000 cells in all\n"
    )


def test_a_bad_file_among_good_ones_still_shows_the_others(tmp_path):
    result = show("--width", 10, PICTURE, tmp_path / "missing.png", PICTURE)
    assert result.returncode == 1
    assert len(picture_lines(result.stdout.decode())) == 2 * 3
    assert result.stderr.decode().count("\n") == 1


def test_a_grid_marks_the_box_of_a_picture_it_cannot_draw_and_reports_it_below_the_row(tmp_path):
    (tmp_path / "a.png").write_bytes(PICTURE.read_bytes())
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR")}
    env.update(COLUMNS="81", LINES="25", COLORTERM="truecolor")
    # stdout and stderr in one pipe, in the order they were written.
    result = subprocess.run([*viewer_command(), "--grid", "2", "--title", "--width", "20", "a.png", "gone.png", "a.png"],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=tmp_path, env=env, timeout=60)  # fmt: skip
    assert result.returncode == 1
    lines = result.stdout.decode().split("\n")
    # Boxes of 40 columns: each title fills its box, the missing picture's marked.
    assert lines[0] == "a.png" + " " * 35 + " gone.png (not shown)"
    assert [len(line) for line in picture_lines("\n".join(lines[1:7]))] == [20] * 6
    assert lines[7:9] == ["zorvane-show: gone.png: no such file", "a.png"]
    assert [len(line) for line in picture_lines("\n".join(lines[9:]))] == [20] * 6


def test_an_empty_stdin_is_a_bad_file():
    result = show("-", stdin=b"")
    assert result.returncode == 1 and result.stderr.decode() == "zorvane-show: <stdin>: the file is empty\n"


@pytest.mark.parametrize(
    "arguments, complaint",
    [
        ([], "the following arguments are required: PATH"),
        (["--width", "0", "x.png"], "argument --width: must be between 1 and 10000, not 0"),
        (["--height", "tall", "x.png"], "argument --height: not a whole number: 'tall'"),
        (["--colors", "300", "x.png"], "argument --colors: must be between 1 and 256, not 300"),
        (["--background", "nocolour", "x.png"], "argument --background: not a colour: 'nocolour'"),
        (["--color-system", "8", "x.png"], "argument --color-system: invalid choice: '8'"),
        (["--frobnicate", "x.png"], "unrecognized arguments: --frobnicate"),
        # A name from a glob that argparse takes for an option, escaped like every other name printed.
        (["-\x1b]0;owned\x07.png", "x.png"], "unrecognized arguments: -\\x1b]0;owned\\x07.png (see --help)"),
        # What was typed, as typed.
        (["--grid", "MyPhoto.JPG", "x.png"], "argument --grid: not a whole number: 'MyPhoto.JPG'"),
        (["-s", "40xTall", "x.png"], "argument -s/--size: not a whole number: 'Tall'"),
        # Other viewers' habits: chafa's colour mode and format, timg's geometry.
        (["-c", "256", "x.png"], "unrecognized arguments: -c (did you mean --color-system 256?)"),
        (["-c", "full", "x.png"], "unrecognized arguments: -c (did you mean --color-system truecolor?)"),
        (["--colors", "full", "x.png"], "argument --colors: not a number of colours: 'full' "
         "(did you mean --color-system truecolor?)"),
        (["-f", "sixel", "x.png"], "unrecognized arguments: -f (did you mean --protocol sixel?)"),
        (["-f", "symbols", "x.png"], "unrecognized arguments: -f (did you mean --protocol half?)"),
        (["-g", "80x24", "x.png"], "unrecognized arguments: -g (did you mean --size 80x24?)"),
    ],
)  # fmt: skip
def test_bad_usage_exits_2_with_one_line(arguments, complaint):
    result = show(*arguments)
    message = result.stderr.decode()
    assert result.returncode == 2 and result.stdout == b""
    assert message.startswith(f"zorvane-show: error: {complaint}"), message
    assert message.count("\n") == 1


@pytest.mark.parametrize(
    "arguments, loop, paths",
    [
        (["a.gif"], None, ["a.gif"]),
        (["--loop", "a.gif"], 0, ["a.gif"]),
        (["a.gif", "--loop"], 0, ["a.gif"]),
        (["--loop", "3", "a.gif"], 3, ["a.gif"]),
        (["--loop", "0", "a.gif"], 0, ["a.gif"]),
        # timg's "forever".
        (["--loop", "-1", "a.gif", "b.gif"], 0, ["a.gif", "b.gif"]),
        (["--loop=-1", "a.gif"], 0, ["a.gif"]),
    ],
)
def test_loop_counts(arguments, loop, paths):
    parsed = parse_arguments(arguments)
    assert (parsed.loop, parsed.paths) == (loop, paths)


def test_a_loop_count_below_minus_1_is_a_usage_error():
    result = show("--loop", "-2", PICTURE)
    assert result.returncode == 2
    assert result.stderr.decode().startswith("zorvane-show: error: argument --loop: must be between -1 and 1000000")


def test_help_and_version():
    helped = show("--help")
    assert helped.returncode == 0
    for option in ("PATH", "--width N", "--height N", "--colors N", "--dither MODE", "--background COLOUR",
                   "--color-system", "--loop"):
        assert option in helped.stdout.decode()
    version = show("--version")
    assert version.returncode == 0 and version.stdout.decode().startswith("zorvane-show ")


@pytest.mark.parametrize(
    "terminal, environment",
    [("kitty", {"TERM": "xterm-kitty"}), ("Ghostty", {"TERM_PROGRAM": "ghostty"}),
     ("WezTerm", {"TERM_PROGRAM": "WezTerm"}), ("Konsole", {"KONSOLE_VERSION": "230805"}),
     ("Windows Terminal", {"WT_SESSION": "1"}), ("foot", {"TERM": "foot"})],
)  # fmt: skip
def test_the_help_names_each_terminal_under_the_protocol_it_is_drawn_with(terminal, environment):
    text = " ".join(parser().format_help().split())
    listed = dict(re.findall(r"(kitty's graphics|iTerm2's inline images|sixel) in (.*?)(?=, iTerm2's|, sixel|; )", text))
    protocols = {"kitty": "kitty's graphics", "iterm2": "iTerm2's inline images", "sixel": "sixel"}
    assert terminal in listed[protocols[from_environment(environment)]], listed


@pytest.mark.parametrize("columns", ["50", "120", "", "nonsense"])
def test_the_help_wraps_to_the_terminal_as_argparse_would(monkeypatch, columns):
    monkeypatch.setenv("COLUMNS", columns)
    ours = parser()
    stock = parser()
    stock.formatter_class = argparse.RawDescriptionHelpFormatter
    assert ours.format_help() == stock.format_help()


@pytest.mark.parametrize("files", [1, 3])
def test_a_closed_pipe_ends_with_one_line(tmp_path, files):
    noise = tmp_path / "noise.png"
    Image.fromarray(np.random.default_rng(0).integers(0, 256, (200, 300, 3), np.uint8)).save(noise)
    # About a megabyte of escape sequences, far more than the pipe holds.
    process = subprocess.Popen([*viewer_command(), "--width", "300", *[str(noise)] * files], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)  # fmt: skip
    process.stdout.read(10)
    process.stdout.close()
    assert process.wait(timeout=60) == 1
    assert process.stderr.read() == b"zorvane-show: the output was closed before the pictures were written\n"


def test_a_size_asked_for_holds_within_the_grids_boxes():
    # Two boxes of 40 cells in 81 columns: a 60-cell picture would wrap its rows.
    result = show("--grid", 2, "--width", 60, PICTURE, PICTURE, columns=81, lines=40)
    assert result.returncode == 0 and result.stderr == b""
    rows = picture_lines(result.stdout.decode())
    assert rows and all(len(row) == 80 for row in rows)


def columns_of(text):
    """The columns a terminal gives `text`: escape sequences none, East Asian
    wide characters two, combining marks none."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
    return sum(0 if unicodedata.combining(character) else
               2 if unicodedata.east_asian_width(character) in ("W", "F") else 1 for character in text)  # fmt: skip


def fitted(text, columns):
    """The longest start of `text` that fits in `columns` columns."""
    while columns_of(text) > columns:
        text = text[:-1]
    return text


# 120 columns in 60 characters; 100 characters in 80 columns.
WIDE_NAME = "写真の" * 20 + ".png"
COMBINING_NAME = "cafe\u0301" * 20 + ".png"


@pytest.mark.parametrize("name", [WIDE_NAME, COMBINING_NAME], ids=["wide", "combining"])
@pytest.mark.parametrize(
    "arguments, count",
    [(["--title"], 1), (["--title", "--center"], 1), (["--title", "--grid", 3], 3), (["--grid", 30], 30),
     (["--title", "--grid", "30x2"], 30)],
)  # fmt: skip
def test_every_line_written_fits_the_terminal_and_titles_fill_it(tmp_path, name, arguments, count):
    (tmp_path / name).write_bytes(PICTURE.read_bytes())
    result = show(*arguments, *[name] * count, columns=41, cwd=tmp_path)
    assert result.returncode == 0 and result.stderr == b""
    lines = result.stdout.decode().split("\n")
    assert max(columns_of(line) for line in lines) <= 41
    if "--grid" not in arguments:
        assert lines[0] == fitted(name, 41)
    elif "--title" in arguments and 3 in arguments:
        # Boxes of (41 - 2) // 3 = 13 columns a column apart, each title filling its box.
        title = fitted(name, 13)
        assert lines[0] == " ".join([title + " " * (13 - columns_of(title))] * 3).rstrip()
