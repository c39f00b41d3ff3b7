"""Picture through Rich and the direct writer: the same cells, in every colour
system, with the source's colours; in Rich layouts and in a Textual app."""

import asyncio
import io
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra.numpy import arrays
from PIL import Image
from rich.console import Console
from rich.color import Color, ColorType
from rich.panel import Panel
from rich.segment import Segments

from terminal_cells import PICTURE, expected_lines, half_blocks, picture_lines
from picture_cases import colours_of, photo, transparent_corner
from zorvane_picture import Picture, ansi_text, prepare
from zorvane_picture.renderable import picture as picture_module

COLOR_SYSTEMS = ["truecolor", "256", "standard", None]
PREPARED_IN = ["truecolor", "256", "16"]


def printed(renderable, color_system="truecolor", width=300, height=100):
    output = io.StringIO()
    console = Console(file=output, force_terminal=color_system is not None, color_system=color_system,
                      width=width, height=height)
    console.print(renderable)
    return output.getvalue()


def pixels_by_line(prepared):
    """(upper, lower) per cell, as a drawing of `prepared` should show it."""
    rows = colours_of(prepared)
    shown = [list(zip(upper, lower)) for upper, lower in zip(rows[0::2], rows[1::2])]
    for line in shown:
        while line and line[-1] == (None, None):
            line.pop()
    return [line for line in shown if line]


PICTURES = {
    "landscape": lambda: prepare(PICTURE, 80, 24),
    "photo": lambda: prepare(photo(120, 70), 120, 35),
    "large photo": lambda: prepare(photo(400, 240), 200, 60),
    "transparent": lambda: prepare(transparent_corner(), 2, 1),
    "odd height": lambda: prepare(Image.open(PICTURE).crop((0, 0, 30, 7)), 30, 4),
    "one pixel": lambda: prepare(Image.new("RGB", (1, 1), (9, 8, 7)), 1, 1),
    "one column": lambda: prepare(Image.open(PICTURE).crop((40, 0, 41, 48)), 1, 24),
    "all transparent": lambda: prepare(Image.new("RGBA", (3, 2)), 3, 1),
}


@pytest.mark.parametrize("color_system", COLOR_SYSTEMS)
@pytest.mark.parametrize("name", PICTURES)
def test_the_direct_writer_writes_what_rich_prints(name, color_system):
    prepared = PICTURES[name]()
    assert ansi_text(prepared, color_system) == printed(Picture(prepared), color_system)


@pytest.mark.parametrize("color_system", COLOR_SYSTEMS)
@pytest.mark.parametrize("prepared_in", PREPARED_IN)
def test_pictures_prepared_for_any_system_print_alike_on_any_console(prepared_in, color_system):
    prepared = prepare(photo(90, 40), 90, 20, color_system=prepared_in)
    assert ansi_text(prepared, color_system) == printed(Picture(prepared), color_system)


@pytest.mark.parametrize("color_system", ["256", "16"])
def test_fixed_palettes_are_written_as_the_colour_numbers_chosen(color_system):
    prepared = prepare(photo(40, 20), 40, 10, color_system=color_system)
    shown = half_blocks(ansi_text(prepared, color_system))
    upper, lower = prepared.keys[0::2], prepared.keys[1::2]
    expected = [
        [tuple(("palette" if n >= 16 else "standard", n) for n in (u, l)) for u, l in zip(up, low)]
        for up, low in zip(upper.tolist(), lower.tolist())
    ]
    assert shown == expected


@pytest.mark.parametrize("name", ["landscape", "photo", "transparent", "odd height", "one column"])
def test_truecolor_cells_show_the_source_colours(name):
    prepared = PICTURES[name]()
    expected = pixels_by_line(prepared)
    assert half_blocks(printed(Picture(prepared))) == expected
    assert half_blocks(ansi_text(prepared)) == expected


def test_a_transparent_half_leaves_the_terminal_background():
    # Left: transparent above, so a lower half block; right: transparent
    # below, so an upper half block. Neither sets a background.
    text = ansi_text(prepare(transparent_corner(), 2, 1))
    assert text == "\x1b[38;2;200;100;50m\u2584\x1b[0m\x1b[38;2;200;100;50m\u2580\x1b[0m\n"


def test_styles_are_kept_per_color_system():
    # A Rich Style keeps the codes of the first colour system it renders in;
    # one shared between systems would print 16-colour codes in truecolor.
    prepared = PICTURES["landscape"]()
    picture = Picture(prepared)
    for color_system in ["standard", "truecolor", "256", "standard"]:
        assert printed(picture, color_system) == ansi_text(prepared, color_system)


def test_the_style_cache_is_bounded(monkeypatch):
    monkeypatch.setattr(picture_module, "_STYLE_CACHE_LIMIT", 50)
    monkeypatch.setattr(picture_module, "_cells", {})
    prepared = PICTURES["photo"]()
    assert printed(Picture(prepared)) == ansi_text(prepared)
    assert len(picture_module._cells["truecolor", "truecolor"]) <= 50
    small = prepare(Image.new("RGB", (4, 4), (1, 2, 3)), 4, 2)
    assert printed(Picture(small)) == ansi_text(small)
    assert 0 < len(picture_module._cells["truecolor", "truecolor"]) <= 50


def test_pictures_render_from_many_threads_at_once(monkeypatch):
    # The style cache is shared by every Picture: threads filling and
    # trimming it at the same time must neither fail nor mix their cells.
    monkeypatch.setattr(picture_module, "_STYLE_CACHE_LIMIT", 1500)
    monkeypatch.setattr(picture_module, "_cells", {})
    pictures = [prepare(photo(40, 30, seed=seed), 40, 15) for seed in range(32)]
    expected = [ansi_text(prepared) for prepared in pictures]

    def draw(index):
        segments = picture_module.picture_segments(pictures[index], "truecolor")
        return segments, index

    def draw_many(offset):
        return [draw((7 * offset + round_) % 32) for round_ in range(100)]

    # Threads switched as often as the interpreter can, to meet mid-update.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        with ThreadPoolExecutor(8) as pool:
            drawn = [result for results in pool.map(draw_many, range(8)) for result in results]
    finally:
        sys.setswitchinterval(interval)
    for segments, index in drawn[::37]:
        assert printed(Segments(segments)) == expected[index]


def test_runs_of_equal_cells_are_one_segment():
    prepared = prepare(Image.new("RGB", (50, 4), (1, 2, 3)), 50, 2)
    segments = picture_module.picture_segments(prepared, "truecolor")
    assert [segment.text for segment in segments] == ["\u2584" * 50, "\n"] * 2


@pytest.mark.parametrize(
    "console_size, upscale, expected",
    [((40, 100), False, (40, 12)), ((200, 13), False, (40, 12)), ((300, 100), False, (80, 24)),
     ((300, 100), True, (300, 90))],
)
def test_an_unprepared_picture_fits_the_console(console_size, upscale, expected):
    picture = Picture(PICTURE, upscale=upscale)
    shown = half_blocks(printed(picture, width=console_size[0], height=console_size[1]))
    assert (len(shown[0]), len(shown)) == expected


@pytest.mark.parametrize("color_system", ["truecolor", "256", "standard"])
def test_an_unprepared_picture_is_coloured_for_the_console(color_system):
    prepared = prepare(photo(60, 40), 60, 20, color_system="16" if color_system == "standard" else color_system)
    assert printed(Picture(photo(60, 40), 60, 20), color_system) == ansi_text(prepared, color_system)


@pytest.mark.parametrize(
    "widths, opens",
    # One open when the picture is given (to refuse what is not one, and
    # to read its size), then one for each new size it is drawn at.
    [([30], 2), ([30, 30], 2), ([30, 20], 3), ([30, 20, 20], 3), ([30, 20, 30], 4)],
)
def test_a_picture_in_a_layout_opens_its_file_once_per_size(tmp_path, monkeypatch, widths, opens):
    path = tmp_path / "photo.png"
    photo(60, 40).save(path)
    counted = []
    real_open = Image.open
    monkeypatch.setattr(Image, "open", lambda *args, **kwargs: counted.append(args[0]) or real_open(*args, **kwargs))
    picture = Picture(path)
    for width in widths:
        # Panel.fit measures the picture, then draws it.
        framed = printed(Panel.fit(picture), width=width)
        assert len(picture_lines(framed)[0]) == width - 4
    assert len(counted) == opens


def test_a_picture_sits_in_rich_layouts_at_its_width():
    prepared = PICTURES["landscape"]()
    console = Console(width=200)
    assert console.measure(Picture(prepared)).maximum == 80
    framed = printed(Panel.fit(Picture(prepared)))
    assert picture_lines(framed) == expected_lines(Image.open(PICTURE))


def test_picture_in_a_textual_app(monkeypatch):
    from textual.app import App
    from textual.widgets import Static

    prepared = PICTURES["landscape"]()
    # Textual's console takes its colour system from the environment, as Rich does.
    monkeypatch.setenv("COLORTERM", "truecolor")

    class Viewer(App):
        def compose(self):
            yield Static(Picture(prepared), id="picture")

    async def drawn_lines():
        app = Viewer()
        async with app.run_test(size=(100, 30)) as pilot:
            await pilot.pause()
            static = app.query_one("#picture", Static)
            assert static.size.width == 100 and static.size.height >= 24
            lines = []
            for y in range(24):
                cells = []
                for segment in static.render_line(y):
                    style = segment.style
                    for character in segment.text:
                        if character == "\u2584":
                            cells.append((style.bgcolor.triplet, style.color.triplet))
                lines.append([(tuple(upper), tuple(lower)) for upper, lower in cells])
            return lines

    assert asyncio.run(drawn_lines()) == pixels_by_line(prepared)


@settings(max_examples=150, deadline=None)
@given(
    pixels=arrays(np.uint8, st.tuples(st.integers(1, 9), st.integers(1, 12), st.just(4)),
                  elements=st.sampled_from([0, 1, 127, 128, 200, 255])),
    color_system=st.sampled_from(COLOR_SYSTEMS),
)
def test_any_small_picture_draws_the_same_both_ways(pixels, color_system):
    # Few distinct values: runs, repeated pairs and transparent cells are common.
    height, width, _ = pixels.shape
    prepared = prepare(pixels, width, (height + 1) // 2)
    assert ansi_text(prepared, color_system) == printed(Picture(prepared), color_system, width=50)
    if color_system == "truecolor":
        assert half_blocks(ansi_text(prepared)) == pixels_by_line(prepared)


def test_rich_tuples_are_made_in_c_only_while_rich_keeps_their_fields():
    # Colors, triplets and Segments are made from ready tuples, which needs
    # their fields in the order Rich has them: this fails loudly the day
    # Rich changes them (the package then falls back to the constructors).
    for kind, fields in picture_module.RICH_FIELDS.items():
        assert kind._fields == fields, kind
    assert picture_module._made_in_c
    made = picture_module._colour(("#0a141e", ColorType.TRUECOLOR, None, picture_module._triplet((10, 20, 30))))
    assert made == Color.from_rgb(10, 20, 30) and made.triplet.blue == 30


def _in_mode(mode):
    picture = photo(6, 5)
    try:
        return picture.convert(mode)
    except ValueError:
        return Image.new(mode, (6, 5))


@pytest.mark.parametrize(
    "make, cells",
    [
        *((lambda mode=mode: _in_mode(mode), (6, 3)) for mode in Image.MODES),
        (lambda: Image.new("RGB", (1, 1), (9, 8, 7)), (1, 1)),  # one pixel
        (lambda: Image.new("RGB", (1, 2), (9, 8, 7)), (1, 1)),  # one cell
        (lambda: photo(10_000, 2), (10_000, 1)),  # a line ten thousand cells long
    ],
    ids=[*Image.MODES, "one pixel", "one cell", "10000x1"],
)
@pytest.mark.parametrize("color_system", ["truecolor", "256", "16"])
def test_the_engine_writes_what_rich_prints_for_every_mode_and_shape(make, cells, color_system):
    prepared = prepare(make(), *cells, color_system=color_system)
    assert prepared.width == cells[0]
    rich_name = {"16": "standard"}.get(color_system, color_system)
    assert ansi_text(prepared, color_system) == printed(Picture(prepared), rich_name, width=cells[0])
