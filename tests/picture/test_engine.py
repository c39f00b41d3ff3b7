"""The picture engine (zorvane_picture._engine) against plain references:
colour keys in every system and dither, the half-block text, the runs of
equal cells; every size checked before a pixel is read; large pictures in
bands on the pool giving what one thread gives; threads at once."""

import array
import threading

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import engine_reference as reference
from child_python import run_python
from zorvane_picture import _engine
from zorvane_picture.colour.terminal_palette import table

TRANSPARENT = reference.TRANSPARENT
TABLES = {"truecolor": None, "256": table("256"), "16": table("16")}


def keys_of(pixels, width, height, channels, system="truecolor", dither="none", background=None):
    data = _engine.keys(pixels, width, height, channels, system, dither, background)
    return array.array("i", data).tolist()


@st.composite
def pictures(draw, most_pixels=64):
    width = draw(st.integers(1, 12))
    height = draw(st.integers(1, max(1, most_pixels // width)))
    channels = draw(st.sampled_from([1, 2, 3, 4]))
    # Few distinct values, so that runs, ties and edges between them happen.
    levels = draw(st.lists(st.integers(0, 255), min_size=1, max_size=6))
    pixels = draw(st.lists(st.sampled_from(levels + [0, 127, 128, 255]),
                           min_size=width * height * channels, max_size=width * height * channels))  # fmt: skip
    return bytes(pixels), width, height, channels


backgrounds = st.none() | st.tuples(st.integers(0, 255), st.integers(0, 255), st.integers(0, 255))


# --- Colour keys -------------------------------------------------------------


@settings(max_examples=300, deadline=None)
@given(pictures(), st.sampled_from(["truecolor", "256", "16"]), st.sampled_from(["none", "ordered"]), backgrounds)
def test_keys_of_each_pixel_on_its_own(picture, system, dither, background):
    expected = reference.keys(*picture, system, dither, background, TABLES[system])
    assert keys_of(*picture, system, dither, background) == expected


@settings(max_examples=60, deadline=None)
@given(pictures(most_pixels=40), st.sampled_from(["256", "16"]), backgrounds)
def test_error_diffusion_in_linear_light(picture, system, background):
    expected = reference.keys(*picture, system, "diffusion", background, TABLES[system])
    assert keys_of(*picture, system, "diffusion", background) == expected


def test_diffusion_keeps_a_dark_colour_dark_and_its_hue():
    # A dark teal that the 16 colours cannot show: spread as light, a few
    # cyan pixels among black ones; spread as sRGB levels, far too many.
    teal = bytes([10, 50, 55]) * (40 * 40)
    shown = np.array(keys_of(teal, 40, 40, 3, "16", "diffusion"))
    counts = {number: int((shown == number).sum()) for number in np.unique(shown)}
    light = sum(count * reference.linear(reference.xterm_rgb(n)[1]) for n, count in counts.items()) / shown.size
    assert abs(light - reference.linear(50)) < 0.01
    assert counts.get(0, 0) > 0.8 * shown.size
    assert counts.get(6, 0) + counts.get(14, 0) > 0  # cyan, not grey, carries the hue


def test_a_picture_that_is_one_colour_of_the_palette_is_drawn_in_it_alone():
    for system, colour, number in [("256", (95, 135, 175), 67), ("16", (205, 0, 0), 1)]:
        for dither in ["none", "diffusion"]:
            assert set(keys_of(bytes(colour) * 300, 20, 15, 3, system, dither)) == {number, TRANSPARENT}


def test_an_odd_last_row_is_drawn_over_a_transparent_row():
    assert keys_of(bytes([1, 2, 3]) * 3, 3, 1, 3) == [0x010203] * 3 + [TRANSPARENT] * 3


# --- Text and runs ---------------------------------------------------------


@st.composite
def key_pictures(draw):
    width = draw(st.integers(1, 10))
    lines = draw(st.integers(0, 5))
    system = draw(st.sampled_from(["truecolor", "256", "16", None]))
    chosen = draw(st.lists(st.integers(0, 0xFFFFFF if system == "truecolor" else 255), min_size=1, max_size=4))
    keys = draw(st.lists(st.sampled_from(chosen + [TRANSPARENT]), min_size=2 * lines * width,
                         max_size=2 * lines * width))  # fmt: skip
    return keys, width, 2 * lines, system


@settings(max_examples=300, deadline=None)
@given(key_pictures())
def test_text_is_one_opening_and_one_reset_per_run(picture):
    keys, width, rows, system = picture
    assert _engine.encode(array.array("i", keys), width, rows, system) == reference.text(keys, width, rows, system)


@settings(max_examples=200, deadline=None)
@given(key_pictures())
def test_runs_of_equal_cells(picture):
    keys, width, rows, _ = picture
    pairs, long_runs = _engine.runs(array.array("i", keys), width, rows)
    assert (pairs, long_runs) == reference.runs(keys, width, rows)


@pytest.mark.parametrize("system", ["truecolor", "256", None])
def test_a_large_picture_written_in_bands_is_its_lines_one_after_another(system):
    # Far above the size at which the pool takes bands of lines: the text is
    # still each line's own text, in order.
    rng = np.random.default_rng(5)
    width, lines = 700, 300
    high = 1 << 24 if system == "truecolor" else 256
    keys = rng.integers(0, 4, (2 * lines, width)) * (high // 4)
    keys[rng.random(keys.shape) < 0.05] = TRANSPARENT
    keys = np.ascontiguousarray(keys, np.int32)
    whole = _engine.encode(keys, width, 2 * lines, system)
    one_by_one = b"".join(_engine.encode(keys[2 * i : 2 * i + 2].copy(), width, 2, system) for i in range(lines))
    assert whole == one_by_one


def test_large_keys_in_bands_are_what_one_row_at_a_time_gives():
    rng = np.random.default_rng(6)
    width, height = 900, 700
    pixels = rng.integers(0, 256, (height, width, 4), np.uint8)
    for system, dither in [("truecolor", "none"), ("256", "ordered"), ("16", "none")]:
        whole = np.frombuffer(_engine.keys(pixels, width, height, 4, system, dither, None), np.int32)
        rows = [np.frombuffer(_engine.keys(pixels[y : y + 2].copy(), width, 2, 4, system, "none" if dither == "none"
                                           else dither, None), np.int32) for y in range(0, height, 2)]  # fmt: skip
        if dither == "ordered":
            # The dither's pattern follows the row: compare the rows whose
            # place in the pattern is the same (every eighth pair of rows).
            whole = whole.reshape(height, width)[::8]
            rows = [row.reshape(2, width)[0] for row in rows[::4]]
            assert (whole == np.array(rows)).all()
        else:
            assert (whole == np.concatenate(rows)).all()


@pytest.mark.parametrize(
    "point, raised",
    [("engine_band_bad_alloc", "MemoryError"), ("engine_band_failure", "PanicException")],
)
def test_a_failure_inside_a_band_is_a_python_exception(fault_build, point, raised):
    script = """
import numpy as np
from zorvane_picture import _engine
keys = np.zeros((600, 700), np.int32)
for _ in range(3):
    try:
        _engine.encode(keys, 700, 600, "256")
    except BaseException as error:
        print(type(error).__name__)
print(len(_engine.encode(keys[:2].copy(), 700, 2, "256")))
"""
    result = run_python(script, env={"ZORVANE_INJECT_FAULT": point, "ZORVANE_NUM_THREADS": "4"}, module_dir=fault_build)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.split() == [raised] * 3 + [str(len(_engine.encode(np.zeros((2, 700), np.int32), 700, 2, "256")))]


def test_threads_draw_at_once_with_the_interpreter_lock_let_go():
    rng = np.random.default_rng(7)
    pictures = [rng.integers(0, 256, (240, 400, 3), np.uint8) for _ in range(4)]
    expected = [_engine.encode(_engine.keys(p, 400, 240, 3, "256", "ordered", None), 400, 240, "256")
                for p in pictures]  # fmt: skip
    results = {}

    def draw(index):
        picture = pictures[index % 4]
        for _ in range(5):
            keys = _engine.keys(picture, 400, 240, 3, "256", "ordered", None)
            results.setdefault(index, []).append(_engine.encode(keys, 400, 240, "256"))

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for index, texts in results.items():
        assert texts == [expected[index % 4]] * 5


# --- What the engine accepts -------------------------------------------------

RGB_2x2 = bytes(range(12))


@pytest.mark.parametrize(
    "pixels",
    [RGB_2x2, bytearray(RGB_2x2), memoryview(RGB_2x2), array.array("B", RGB_2x2),
     np.frombuffer(RGB_2x2, np.uint8).reshape(2, 2, 3), memoryview(b"\0" + RGB_2x2)[1:]],
    ids=["bytes", "bytearray", "memoryview", "array", "numpy", "memoryview slice"],
)  # fmt: skip
def test_pixels_come_in_any_contiguous_byte_buffer(pixels):
    assert keys_of(pixels, 2, 2, 3) == [0x000102, 0x030405, 0x060708, 0x090A0B]


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ((RGB_2x2[:-1], 2, 2, 3), ValueError, "pixels hold 11 bytes, not the 2 x 2 x 3"),
        ((RGB_2x2 + b"\0", 2, 2, 3), ValueError, "pixels hold 13 bytes"),
        ((RGB_2x2, 0, 2, 3), ValueError, "width must be at least 1, not 0"),
        ((RGB_2x2, 2, -2, 3), ValueError, "height must be at least 1, not -2"),
        ((RGB_2x2, 2, 2, 5), ValueError, "channels must be 1 (L), 2 (LA), 3 (RGB) or 4 (RGBA), not 5"),
        ((RGB_2x2, 2**62, 2**62, 3), ValueError, "pixels hold 12 bytes"),
        ((RGB_2x2, 2**64, 1, 3), ValueError, "width is too large"),
        ((RGB_2x2, 2.0, 2, 3), TypeError, "width must be an integer, not float"),
        ((RGB_2x2, True, 2, 3), TypeError, "width must be an integer, not bool"),
        (("text", 2, 2, 3), TypeError, "pixels must be a C-contiguous buffer of bytes, not str"),
        ((np.zeros((2, 2, 3), np.uint16), 2, 2, 3), TypeError, "not of items of format 'H'"),
        ((np.zeros((2, 4, 3), np.uint8)[:, ::2], 2, 2, 3), TypeError,
         "C-contiguous buffer of bytes (ndarray is not C-contiguous)"),
    ],
)
def test_sizes_and_buffers_are_checked_before_any_read(arguments, error, message):
    with pytest.raises(error) as raised:
        _engine.keys(*arguments, "truecolor", "none", None)
    assert message in str(raised.value)


@pytest.mark.parametrize(
    "change, message",
    [
        ({4: "24bit"}, "system must be 'truecolor', '256' or '16'"),
        ({5: "floyd"}, "dither must be 'none', 'ordered' or 'diffusion'"),
        ({6: (1, 2)}, "background must be None or (r, g, b), each 0-255"),
        ({6: (1, 2, 300)}, "background must be None or (r, g, b), each 0-255"),
    ],
)
def test_options_are_checked(change, message):
    arguments = [RGB_2x2, 2, 2, 3, "truecolor", "none", None]
    for place, value in change.items():
        arguments[place] = value
    with pytest.raises((ValueError, TypeError), match=message.replace("(", r"\(").replace(")", r"\)")):
        _engine.keys(*arguments)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ((b"\0" * 16, 2, 2, "truecolor"), None),
        ((b"\0" * 15, 2, 2, "truecolor"), "keys hold 15 bytes, not the 2 x 2 x 4"),
        ((b"\0" * 24, 2, 3, "truecolor"), "rows must be even"),
        ((np.zeros(4, np.int64), 2, 2, None), "not of items of format 'l'"),
        ((np.zeros(4, ">i4"), 2, 2, None), "not of items of format '>i'"),
        ((np.zeros(4, np.int32), 2, 2, None), None),
        ((memoryview(b"\0" * 17)[1:], 2, 2, "16"), None),
    ],
)
def test_keys_are_checked_before_any_read(arguments, message):
    if message is None:
        assert _engine.encode(*arguments).count(b"\n") == 1
        return
    with pytest.raises((ValueError, TypeError), match=message):
        _engine.encode(*arguments)


def test_arguments_are_counted():
    with pytest.raises(TypeError, match=r"encode\(\) takes exactly 4 arguments \(3 given\)"):
        _engine.encode(b"", 1, 0)
