"""The examples' picture handling and show.py's command line, without a terminal."""

import io
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image
from rich.console import Console

from terminal_cells import EXAMPLES, PICTURE, expected_lines, picture_lines

sys.path.insert(0, str(EXAMPLES))
import terminal_picture  # noqa: E402


def run_show(*arguments, columns=80):
    env = {k: v for k, v in os.environ.items() if k not in ("FORCE_COLOR", "NO_COLOR")}
    env["COLUMNS"] = str(columns)
    return subprocess.run(
        [sys.executable, str(EXAMPLES / "show.py"), *map(str, arguments)],
        capture_output=True, text=True, env=env, timeout=60,
    )


def drawn(picture, columns):
    """What draw() writes to a truecolor terminal, read back as cells."""
    output = io.StringIO()
    console = Console(file=output, force_terminal=True, color_system="truecolor", width=200)
    terminal_picture.draw(picture, columns, console)
    return picture_lines(output.getvalue())


def test_few_colours_are_kept_exactly():
    picture = Image.open(PICTURE).convert("RGB")
    indices, palette = terminal_picture.palette_indices(picture)
    assert indices.dtype == np.int64 and indices.shape == (picture.height, picture.width)
    assert len(palette) == len(set(palette)) == len(picture.getcolors())
    rebuilt = [palette[i] for i in indices.ravel().tolist()]
    assert rebuilt == [f"rgb({r},{g},{b})" for r, g, b in np.asarray(picture).reshape(-1, 3).tolist()]


def test_many_colours_are_quantised_to_a_close_palette():
    rng = np.random.default_rng(7)
    # A smooth gradient with noise: thousands of colours, no flat areas.
    y, x = np.mgrid[0:64, 0:96]
    pixels = np.stack([x * 2, y * 3, (x + y) * 1.5], axis=-1) + rng.integers(0, 40, (64, 96, 3))
    picture = Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))
    assert picture.getcolors(256) is None
    indices, palette = terminal_picture.palette_indices(picture)
    assert len(palette) <= 256 and indices.min() >= 0 and indices.max() < len(palette)
    colours = np.array([[int(c) for c in text[4:-1].split(",")] for text in palette])
    error = np.abs(colours[indices] - np.asarray(picture, dtype=np.int64)).mean()
    assert error < 12, error


@pytest.mark.parametrize(
    "size, columns, expected",
    [
        ((80, 48), 80, (80, 48)),
        ((80, 48), 40, (40, 24)),
        ((80, 48), 160, (160, 96)),
        ((100, 33), 10, (10, 4)),  # 3.3 rows rounds to an even 4
        ((80, 48), 1, (1, 2)),  # never fewer than the one row pair
        ((7, 1), 7, (7, 2)),
    ],
)
def test_scaling_keeps_pixels_square_with_whole_row_pairs(size, columns, expected):
    assert terminal_picture.fit_to_width(Image.new("RGB", size), columns).size == expected


def test_drawing_shows_the_lower_pixel_in_front_of_the_upper_one():
    # Two rows of distinct colours and an unpaired third row that is not drawn.
    picture = Image.new("RGB", (3, 3))
    for x, (upper, lower) in enumerate([((255, 0, 0), (0, 0, 255)), ((0, 255, 0), (0, 255, 0)), ((9, 8, 7), (1, 2, 3))]):
        picture.putpixel((x, 0), upper)
        picture.putpixel((x, 1), lower)
        picture.putpixel((x, 2), (200, 200, 200))
    picture = terminal_picture.fit_to_width(picture, 3)
    assert drawn(picture, 3) == expected_lines(picture)


def test_enlarging_keeps_the_colours_of_the_picture():
    picture = Image.open(PICTURE).convert("RGB")
    shown = drawn(picture, 160)
    assert (len(shown[0]), len(shown)) == (160, 48)
    assert {colour for line in shown for cell in line for colour in cell} == {c for _, c in picture.getcolors()}


def test_transparent_pixels_are_drawn_black(tmp_path):
    picture = Image.new("RGBA", (2, 2), (255, 255, 255, 255))
    picture.putpixel((0, 0), (255, 255, 255, 0))
    picture.save(tmp_path / "clear.png")
    loaded = terminal_picture.load_picture(tmp_path / "clear.png")
    assert loaded.mode == "RGB"
    assert np.asarray(loaded).reshape(-1, 3).tolist() == [[0, 0, 0], [255, 255, 255], [255, 255, 255], [255, 255, 255]]


def test_show_draws_at_the_terminal_width_or_the_given_one():
    by_terminal = run_show(PICTURE, columns=40)
    by_option = run_show("--width", 20, PICTURE, columns=40)
    assert by_terminal.returncode == by_option.returncode == 0, by_terminal.stderr + by_option.stderr
    # Without a terminal Rich writes no colours: only the cells remain.
    assert by_terminal.stdout.splitlines() == [terminal_picture.LOWER_HALF_BLOCK * 40] * 12
    assert by_option.stdout.splitlines() == [terminal_picture.LOWER_HALF_BLOCK * 20] * 6


def _write(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize(
    "make_path, reason",
    [
        (lambda tmp: tmp / "missing.png", "no such file"),
        (lambda tmp: tmp, "is a directory"),
        (lambda tmp: _write(tmp / "notes.png", b"not a picture at all"), "not a picture Pillow can read"),
        (lambda tmp: _write(tmp / "cut.png", PICTURE.read_bytes()[:300]), "cannot read the picture"),
        (lambda tmp: _write(tmp / "empty.png", b""), "not a picture Pillow can read"),
    ],
)
def test_show_refuses_unreadable_paths_in_one_line(tmp_path, make_path, reason):
    path = make_path(tmp_path)
    result = run_show(path)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr
    assert result.stderr.startswith(f"show.py: {path}: {reason}"), result.stderr


@pytest.mark.parametrize("width", ["0", "-3", "wide"])
def test_show_refuses_a_bad_width(width):
    result = run_show("--width", width, PICTURE)
    assert result.returncode == 2 and "Traceback" not in result.stderr
    assert "argument --width" in result.stderr


def test_show_help_names_its_arguments():
    result = run_show("--help")
    assert result.returncode == 0
    assert "PATH" in result.stdout and "--width N" in result.stdout
