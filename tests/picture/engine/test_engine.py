"""The picture engine (zorvane_picture._engine) against plain references:
colour keys in every system and dither, the half-block text, the runs of
equal cells; every size checked before a pixel is read; large pictures in
bands on the pool giving what one thread gives; threads at once."""

import array
import hashlib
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


@st.composite
def frame_pairs(draw):
    """A frame of keys and the next, changed in a few cells (or none)."""
    width = draw(st.integers(1, 10))
    rows = 2 * draw(st.integers(0, 5))
    system = draw(st.sampled_from(["truecolor", "256", "16"]))
    chosen = draw(st.lists(st.integers(0, 0xFFFFFF if system == "truecolor" else 255), min_size=1, max_size=4))
    colours = st.sampled_from(chosen + [TRANSPARENT])
    before = draw(st.lists(colours, min_size=rows * width, max_size=rows * width))
    after = before[:]
    for _ in range(draw(st.integers(0, 8)) if after else 0):
        after[draw(st.integers(0, len(after) - 1))] = draw(colours)
    return before, after, width, rows, system


@settings(max_examples=300, deadline=None)
@given(frame_pairs(), st.integers(0, 4))
def test_a_frame_drawn_over_the_one_before_writes_each_lines_changed_cells(frames, left):
    before, after, width, rows, system = frames
    changes = _engine.changed_runs(array.array("i", before), array.array("i", after), width, rows, system, left)
    assert changes == reference.changed_runs(before, after, width, rows, system, left)


WHITE, RED = 0xFFFFFF, 0xFF0000
OPEN_WHITE, OPEN_RED = b"\x1b[38;2;255;255;255;48;2;255;255;255m", b"\x1b[38;2;255;0;0;48;2;255;0;0m"
LOWER, RESET = "\u2584".encode(), b"\x1b[0m"


@pytest.mark.parametrize(
    ("changed", "left", "expected"),
    [
        ([], 0, b""),
        # Up both lines to the first, the second column; back down to below.
        ([(0, 1)], 0, b"\x1b[2F\x1b[2G" + OPEN_RED + LOWER + RESET + b"\r\x1b[2B"),
        ([(0, 1)], 3, b"\x1b[2F\x1b[5G" + OPEN_RED + LOWER + RESET + b"\r\x1b[2B"),
        # The first column of both lines: a return before the second.
        ([(0, 0), (1, 0)], 0,
         b"\x1b[2F" + OPEN_RED + LOWER + RESET + b"\x1b[1B\r" + OPEN_RED + LOWER + RESET + b"\r\x1b[1B"),
        # From the first changed cell to the last, the unchanged between them
        # in their own run.
        ([(1, 0), (1, 2)], 0,
         b"\x1b[1F" + OPEN_RED + LOWER + RESET + OPEN_WHITE + LOWER + RESET + OPEN_RED + LOWER + RESET
         + b"\r\x1b[1B"),
    ],
)  # fmt: skip
def test_changed_runs_of_a_white_frame_turned_red_in_places(changed, left, expected):
    width, lines = 3, 2
    before = np.full((2 * lines, width), WHITE, np.int32)
    after = before.copy()
    for line, column in changed:
        after[2 * line : 2 * line + 2, column] = RED
    assert _engine.changed_runs(before, after, width, 2 * lines, "truecolor", left) == expected


@pytest.mark.parametrize(
    ("before", "after", "width", "rows", "message"),
    [
        (array.array("i", [0] * 4), array.array("i", [0] * 2), 2, 2, "keys"),
        (array.array("i", [0] * 2), array.array("i", [0] * 4), 2, 2, "keys"),
        (array.array("i", [0] * 3), array.array("i", [0] * 3), 1, 3, "rows"),
    ],
)
def test_changed_runs_checks_both_frames_against_their_size(before, after, width, rows, message):
    with pytest.raises(ValueError, match=message):
        _engine.changed_runs(before, after, width, rows, "truecolor", 0)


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


def test_a_pool_that_cannot_start_leaves_the_engine_its_pictures_on_the_calling_thread():
    # Too little address space for the workers' stacks. The module's calls
    # then fail (its contract); the engine's pictures, large enough for
    # bands, are made all the same, on the thread that asked.
    width, height = 700, 600
    pixels = np.random.default_rng(3).integers(0, 256, (height, width, 3), np.uint8).tobytes()
    keys = _engine.keys(pixels, width, height, 3, "truecolor", "none", None)
    expected = hashlib.sha256(keys + _engine.encode(keys, width, height, "truecolor")).hexdigest()
    result = run_python(
        f"""
        import hashlib, os, resource, numpy as np, zorvane
        from zorvane_picture import _engine
        pixels = np.random.default_rng(3).integers(0, 256, ({height}, {width}, 3), np.uint8).tobytes()
        before = len(os.listdir("/proc/self/task"))
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + 64 * 2**20, resource.RLIM_INFINITY))
        try:
            zorvane._colour_strings_with_newlines_quibrel(np.zeros((4, 2), np.int64), ["a"])
        except BaseException as e:
            print(type(e).__name__)
        keys = _engine.keys(pixels, {width}, {height}, 3, "truecolor", "none", None)
        print(hashlib.sha256(keys + _engine.encode(keys, {width}, {height}, "truecolor")).hexdigest())
        print(len(os.listdir("/proc/self/task")) - before)
        """,
        env={"ZORVANE_NUM_THREADS": "64", "OPENBLAS_NUM_THREADS": "1"},
    )
    assert result.stdout.splitlines() == ["PanicException", expected, "0"], result.stderr


class WatchedSize:
    """A size whose reading is seen (the engine reads sizes through
    __index__), with whether it ought to be read."""

    def __init__(self, value, *, before_the_bad_one=False):
        self.value = value
        self.expected = before_the_bad_one
        self.read = False

    def __index__(self):
        self.read = True
        return self.value


KEYS_2x2 = b"\0" * 16


@pytest.mark.parametrize(
    "function, arguments, message",
    [
        ("keys", (RGB_2x2, 0, WatchedSize(2), WatchedSize(3), "24bit", "floyd", (1, 2)), "width must be at least 1"),
        ("keys", (RGB_2x2, WatchedSize(2, before_the_bad_one=True), -1, WatchedSize(3), "24bit", "none", None),
         "height must be at least 1"),
        ("keys", (RGB_2x2, 2, 2, 5, "24bit", "floyd", (1, 2)), "channels must be 1 (L)"),
        ("keys", (RGB_2x2[:-1], 2, 2, 3, "24bit", "floyd", (1, 2)), "pixels hold 11 bytes"),
        ("keys", (RGB_2x2, 2, 2, 3, "24bit", "floyd", (1, 2)), "system must be"),
        ("keys", (RGB_2x2, 2, 2, 3, "truecolor", "floyd", (1, 2)), "dither must be"),
        ("keys", (RGB_2x2, 2, 2, 3, "256", "none", (1, 2)), "background must be"),
        ("convert", (KEYS_2x2, 2, 2, "24bit", "8bit"), "from_system must be"),
        ("convert", (KEYS_2x2, 2, 2, "truecolor", "8bit"), "to_system must be"),
        ("encode", (KEYS_2x2, 0, WatchedSize(2), None), "width must be at least 1"),
        ("encode", (KEYS_2x2, 2, 3, None), "rows must be even"),
        ("runs", (KEYS_2x2, True, WatchedSize(2)), "width must be an integer, not bool"),
        ("sixel", (RGB_2x2, 2, 2, 3, 1, (1, 2)), "colours must be at least 2"),
        ("sixel", (RGB_2x2, 2, WatchedSize(2, before_the_bad_one=True), 9, WatchedSize(300), None), "channels must be 1 (L)"),
        ("sixel", (RGB_2x2, 2, 2, 3, 300, (1, 2)), "colours must be at most 256, not 300"),
    ],
)  # fmt: skip
def test_the_first_bad_argument_is_named_and_those_after_it_are_not_read(function, arguments, message):
    with pytest.raises((ValueError, TypeError)) as raised:
        getattr(_engine, function)(*arguments)
    assert str(raised.value).startswith(message)
    watched = [value for value in arguments if isinstance(value, WatchedSize)]
    assert [size.read for size in watched] == [size.expected for size in watched]


def test_arguments_are_counted():
    with pytest.raises(TypeError, match=r"encode\(\) takes exactly 4 arguments \(3 given\)"):
        _engine.encode(b"", 1, 0)
