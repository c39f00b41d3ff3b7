"""prepare() and the pipeline under it: exact colours, the terminal's palettes,
fitting and resampling, and pixels read as the file means them."""

import io

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from PIL import Image, ImageOps

from colour_reference import SHARMA_PAIRS, ciede2000, distances
from picture_cases import UNREADABLE_FILES, colours_of, photo, pixels_of, played_frames, transparent_corner
from terminal_cells import ANIMATION, PICTURE
from zorvane_picture import PictureError, prepare
from zorvane_picture.pipeline.fit import MAX_CELLS, fitted_size, scaled_size
from zorvane_picture.protocols.sizes import pixel_fit
from zorvane_picture.request import Request
from zorvane_picture.options import Options
from zorvane_picture.pipeline.fitting import fit
from zorvane_picture.request import Request
from zorvane_picture.cells.prepared import TRANSPARENT, TRANSPARENT_KEY
from zorvane_picture.input.source import is_animation
from zorvane_picture.colour.terminal_palette import xterm_colour_array as xterm_colours

# --- Truecolor: every cell is the resized picture's own pixel ---------------


@pytest.mark.parametrize(
    "load",
    [str, lambda path: path, Image.open, lambda path: np.asarray(Image.open(path)),
     lambda path: io.BytesIO(path.read_bytes())],
)  # fmt: skip
def test_at_its_own_size_a_picture_keeps_every_pixel_from_every_kind_of_source(load):
    picture = Image.open(PICTURE)
    prepared = prepare(load(PICTURE), picture.width, picture.height // 2)
    assert prepared.keys.shape == (48, 80)
    assert colours_of(prepared) == pixels_of(picture)


@pytest.mark.parametrize(
    "picture, size",
    [
        (Image.new("RGB", (300, 200), (12, 200, 99)), (60, 20)),  # flat
        (photo(400, 300), (200, 60)),  # shrunk
        (photo(400, 300), (123, 31)),  # shrunk by no whole factor
        (photo(40, 30), (120, 45)),  # enlarged
    ],
)
def test_every_cell_shows_the_resized_pictures_own_pixels(picture, size):
    prepared = prepare(picture, *size)
    columns, rows = prepared.width, 2 * prepared.lines
    shrinking = columns < picture.width
    reference = picture.resize((columns, rows), Image.Resampling.LANCZOS, reducing_gap=3.0 if shrinking else None)
    assert colours_of(prepared) == pixels_of(reference)


def test_a_photo_keeps_thousands_of_colours_no_palette_in_between():
    prepared = prepare(photo(400, 300), 200, 60)
    assert len(np.unique(prepared.keys)) > 10_000
    # The module's inputs: one palette entry per distinct colour.
    assert len(prepared.palette) == len(set(prepared.palette)) == len(np.unique(prepared.keys))
    assert prepared.palette[int(prepared.indices[5, 7])] == "#%06x" % prepared.keys[5, 7]


def test_colors_reduces_the_picture_when_asked():
    picture = photo(96, 64)
    for colors in (256, 16):
        prepared = prepare(picture, 96, 32, colors=colors)
        assert len(np.unique(prepared.keys)) <= colors
        error = np.abs(np.array(colours_of(prepared), np.int64) - np.asarray(picture, np.int64)).mean()
        assert error < (30 if colors == 16 else 12), error
    few = prepare(PICTURE, 80, 24, colors=256)  # 41 colours: nothing to reduce
    assert colours_of(few) == pixels_of(Image.open(PICTURE))


@pytest.mark.parametrize("color_system", ["truecolor", "256", "16"])
@pytest.mark.parametrize("dither", ["none", "ordered", "diffusion"])
@pytest.mark.parametrize("colors", [1, 2, 5, 16])
def test_colors_caps_the_colours_shown_whatever_the_dither(colors, dither, color_system):
    prepared = prepare(photo(96, 64), 96, 32, colors=colors, dither=dither, color_system=color_system)
    shown = np.unique(prepared.keys)
    assert len(shown) <= colors
    if color_system == "256":
        assert shown.min() >= 16
    if colors == 16 and color_system != "16":
        # Still the picture: a dither spreads the few colours, it does not lose it.
        shown_rgb = np.array(colours_of(prepared)) if color_system == "truecolor" else xterm_colours()[prepared.keys]
        error = np.abs(shown_rgb.astype(np.int64) - np.asarray(photo(96, 64), np.int64)).mean()
        assert error < 40, error


# --- 256 and 16 colours: the terminal's own palette, by CIEDE2000 ----------


def test_the_reference_colour_difference_matches_the_published_pairs():
    for lab1, lab2, expected in SHARMA_PAIRS:
        assert round(ciede2000(lab1, lab2), 4) == expected


def _cell_centre(rgb):
    # Colours are looked up with six bits per channel, from the middle of each step of four.
    return tuple((channel >> 2) * 4 + 1.5 for channel in rgb)


def _nearest_is_chosen(rgb, chosen, numbers):
    found = distances(_cell_centre(rgb), numbers)
    # Ties (equal distances) may go either way.
    return found[chosen] <= min(found.values()) + 1e-9


@pytest.mark.parametrize("system, numbers", [("256", range(16, 256)), ("16", range(16))])
def test_each_pixel_gets_the_nearest_colour_of_the_terminals_palette(system, numbers):
    picture = photo(30, 20)
    prepared = prepare(picture, 30, 10, color_system=system, dither="none")
    assert prepared.color_system == system
    keys = prepared.keys
    assert keys.min() >= numbers[0] and keys.max() <= numbers[-1]
    pixels = np.asarray(picture)
    for y, x in [(y, x) for y in range(0, 20, 3) for x in range(0, 30, 4)]:
        assert _nearest_is_chosen(tuple(int(c) for c in pixels[y, x]), int(keys[y, x]), numbers)
    assert prepared.palette[int(prepared.indices[0, 0])] == f"color({keys[0, 0]})"


@settings(max_examples=60, deadline=None)
@given(st.tuples(st.integers(0, 255), st.integers(0, 255), st.integers(0, 255)))
def test_any_colour_maps_to_its_nearest_xterm_colour(rgb):
    prepared = prepare(Image.new("RGB", (1, 2), rgb), 1, 1, color_system="256", dither="none")
    assert _nearest_is_chosen(rgb, int(prepared.keys[0, 0]), range(16, 256))


def test_a_truecolor_picture_is_mapped_once_to_a_smaller_system():
    truecolor = prepare(photo(30, 20), 30, 10)
    undithered = prepare(photo(30, 20), 30, 10, color_system="256", dither="none")
    assert np.array_equal(truecolor.for_system("256").keys, undithered.keys)
    assert truecolor.for_system("truecolor") is truecolor


@pytest.mark.parametrize("dither", ["ordered", "diffusion"])
def test_dithering_brings_a_gradient_closer_where_the_eye_averages(dither):
    ramp = Image.fromarray(np.tile(np.linspace(40, 90, 64).astype(np.uint8)[None, :, None], (32, 1, 3)))
    grey = np.asarray(ramp)[..., 0].astype(float)

    def light(levels):
        c = levels / 255
        return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)

    def column_error(prepared):
        # Each column's light against the ramp's: what a few pixels' blur shows.
        assert prepared.keys.min() >= 16
        shown = xterm_colours()[prepared.keys][..., 0].astype(float)
        return np.abs(light(shown).mean(axis=0) - light(grey).mean(axis=0)).mean()

    plain = column_error(prepare(ramp, 64, 16, color_system="256", dither="none"))
    # Error diffusion spreads the error as light; the ordered dither's
    # nudges are in sRGB levels, which light does not quite follow.
    bound = {"ordered": 0.75, "diffusion": 0.6}[dither]
    assert column_error(prepare(ramp, 64, 16, color_system="256", dither=dither)) < bound * plain


def test_ordered_dithering_is_the_same_in_every_frame():
    frame = photo(40, 20)
    first = prepare(frame, 40, 10, color_system="16", dither="ordered")
    again = prepare(frame.copy(), 40, 10, color_system="16", dither="ordered")
    assert np.array_equal(first.keys, again.keys)


def _keys_as_played(path, color_system, options):
    picture = Image.open(path)
    request = Request(width=48, height=16, color_system=color_system, options=options)
    return played_frames(picture, fit(picture, request, (80, 24), animated=True))[0][0].keys


# By default the 256 colours' grid is fine enough that a pixel's nearest
# entry is seen truer than a dither's scattered specks; 16 colours, or a
# picture's own reduced palette, are not, and are dithered.
@pytest.mark.parametrize(
    "color_system, colors, still, animation",
    [("256", None, "none", "none"), ("16", None, "diffusion", "ordered"), ("256", 12, "diffusion", "ordered")],
)
def test_the_default_dither_follows_the_palette(tmp_path, color_system, colors, still, animation):
    shown = photo(96, 64)
    chosen = {dither: prepare(shown, 48, 16, color_system=color_system, colors=colors, dither=dither).keys
              for dither in ("none", "ordered", "diffusion")}  # fmt: skip
    assert len({keys.tobytes() for keys in chosen.values()}) == 3
    assert np.array_equal(prepare(shown, 48, 16, color_system=color_system, colors=colors).keys, chosen[still])

    moving = tmp_path / "moving.webp"
    shown.save(moving, "WEBP", save_all=True, append_images=[photo(96, 64, seed=4)], lossless=True, duration=50)
    played = {dither: _keys_as_played(moving, color_system, Options(colors=colors, dither=dither))
              for dither in ("auto", animation)}  # fmt: skip
    assert np.array_equal(played["auto"], played[animation])


# --- Fitting and resampling --------------------------------------------------


@pytest.mark.parametrize(
    "size, width, height, expected",
    [
        ((80, 48), 80, None, (80, 48)),
        ((80, 48), 40, None, (40, 24)),
        ((80, 48), 160, None, (160, 96)),  # a size asked for is honoured, enlarging
        ((80, 48), None, 6, (20, 12)),  # by height: 6 lines are 12 pixel rows
        ((80, 48), 80, 6, (20, 12)),  # within both
        ((80, 48), 10, 100, (10, 6)),
        ((100, 33), 10, None, (10, 3)),  # 3.3 rows: rounded, never stretched
        ((7, 1), 7, None, (7, 1)),
        ((1000, 1), 5, None, (5, 1)),  # never less than a pixel
    ],
)
def test_fitting_keeps_the_shape(size, width, height, expected):
    assert fitted_size(size, width, height, space=(1, 1)) == expected


@pytest.mark.parametrize(
    "upscale, expected",
    [(False, (80, 48)), (True, (200, 120))],
)
def test_fitting_the_terminal_enlarges_only_when_asked(monkeypatch, upscale, expected):
    monkeypatch.setenv("COLUMNS", "200")
    monkeypatch.setenv("LINES", "100")
    assert fitted_size((80, 48), upscale=upscale, space=(200, 99)) == expected
    monkeypatch.setenv("LINES", "13")
    assert prepare(PICTURE, upscale=upscale).keys.shape == (24, 40)


def test_pixel_art_is_enlarged_with_sharp_pixels_and_photos_smoothly():
    art = Image.open(PICTURE)
    enlarged = prepare(art, 160, 48)
    assert colours_of(enlarged) == pixels_of(art.convert("RGB").resize((160, 96), Image.Resampling.NEAREST))
    small = photo(20, 10)
    smooth = prepare(small, 80, 20)
    assert len(np.unique(smooth.keys)) > 4 * len(np.unique(np.asarray(small).reshape(-1, 3), axis=0))
    blocky = prepare(small, 80, 20, resample="nearest")
    assert colours_of(blocky) == pixels_of(small.resize((80, 40), Image.Resampling.NEAREST))


def test_an_odd_height_is_padded_with_a_transparent_row_not_stretched():
    prepared = prepare(Image.new("RGB", (3, 7), (10, 20, 30)), 3, 4)
    assert prepared.keys.shape == (8, 3)
    assert colours_of(prepared) == [[(10, 20, 30)] * 3] * 7 + [[None] * 3]


# --- Transparency ------------------------------------------------------------


def test_transparent_pixels_show_the_terminal():
    prepared = prepare(transparent_corner(), 2, 1)
    assert colours_of(prepared) == [[None, (200, 100, 50)], [(200, 100, 50), None]]
    assert sorted(prepared.palette) == ["#c86432", TRANSPARENT]


@pytest.mark.parametrize("background", ["#000000", (0, 0, 0), "black", "rgb(0, 0, 0)"])
def test_transparent_pixels_are_blended_over_a_background(background):
    prepared = prepare(transparent_corner(), 2, 1, background=background)
    # 100/255 of full blue over black.
    assert colours_of(prepared) == [[(0, 0, 0), (200, 100, 50)], [(200, 100, 50), (0, 0, 100)]]
    assert TRANSPARENT not in prepared.palette


def _half_transparent_band(side):
    """A noisy picture: clear around, alpha 135 in a band, opaque in the middle."""
    pixels = np.zeros((side, side, 4), np.uint8)
    pixels[..., :3] = np.random.default_rng(1).integers(0, 256, (side, side, 3))
    pixels[side // 6 : 5 * side // 6, side // 6 : 5 * side // 6, 3] = 135
    pixels[2 * side // 5 : 3 * side // 5, 2 * side // 5 : 3 * side // 5, 3] = 255
    return Image.fromarray(pixels, "RGBA")


@pytest.mark.parametrize("side, width", [(40, 150), (40, 250), (40, 37), (300, 17), (300, 61)])
def test_resizing_leaves_no_holes_in_half_transparent_areas(side, width):
    # Lanczos rings next to the opaque middle; its alpha must not dip below the cut.
    keys = prepare(_half_transparent_band(side), width, width // 2).keys
    rows, columns = keys.shape
    inside = keys[rows // 4 : 3 * rows // 4, columns // 4 : 3 * columns // 4]
    assert not (inside == TRANSPARENT_KEY).any()
    assert (keys[0] == TRANSPARENT_KEY).all()


def test_less_than_half_cover_shows_the_terminal_unless_a_background_is_given():
    shadow = Image.new("RGBA", (4, 4), (0, 0, 0, 102))  # a 40 % shadow
    assert (prepare(shadow, 4, 2).keys == TRANSPARENT_KEY).all()
    assert colours_of(prepare(shadow, 4, 2, background="white")) == [[(153, 153, 153)] * 4] * 4


# --- Pixels as the file means them ---------------------------------------------


def _quadrants():
    """40x20: red, green / blue, white quadrants, so any turn or flip shows."""
    pixels = np.zeros((20, 40, 3), np.uint8)
    pixels[:10, :20] = (255, 0, 0)
    pixels[:10, 20:] = (0, 255, 0)
    pixels[10:, :20] = (0, 0, 255)
    pixels[10:, 20:] = (255, 255, 255)
    return Image.fromarray(pixels)


@pytest.mark.parametrize("orientation", [6, 8, 3])
@pytest.mark.parametrize("file_format", ["PNG", "JPEG"])
def test_exif_orientation_shows_the_picture_upright(tmp_path, orientation, file_format):
    path = tmp_path / f"turned.{file_format.lower()}"
    exif = Image.Exif()
    exif[0x0112] = orientation
    _quadrants().save(path, file_format, exif=exif, **({"quality": 100} if file_format == "JPEG" else {}))
    upright = ImageOps.exif_transpose(Image.open(path)).convert("RGB")
    prepared = prepare(path, upright.width, upright.height // 2)
    shown = np.array(colours_of(prepared), np.int64)
    assert shown.shape[:2] == (upright.height, upright.width)
    error = np.abs(shown - np.asarray(upright, np.int64)).max(axis=2)
    # Exact from PNG; JPEG's blur at the quadrants' edges is all it may add.
    assert np.median(error) == 0 if file_format == "PNG" else np.median(error) < 8


def _premultiplied(mode):
    """2x2 in "La" or "RGBa": opaque but for a clear pixel at the top right."""
    colours = {"LA": ((128, 255), (10, 255)), "RGBA": ((128, 64, 32, 255), (10, 20, 30, 255))}[mode]
    picture = Image.new(mode, (2, 2), colours[1])
    picture.putpixel((0, 0), colours[0])
    picture.putpixel((1, 0), (0,) * len(mode))
    return picture.convert(mode[:-1] + "a")


def _palette_with_transparency():
    picture = Image.new("P", (2, 2))
    picture.putpalette([255, 0, 0, 0, 0, 255])
    picture.putpixel((1, 0), 1)
    picture.putpixel((1, 1), 1)
    picture.info["transparency"] = 1
    return picture


MODES = [
    # (name, picture, the colours it shows: rows of (r, g, b) or None)
    ("I;16 shades", Image.fromarray(np.array([[16384, 32768], [65535, 0]], np.uint16)),
     [[(64,) * 3, (128,) * 3], [(255,) * 3, (0,) * 3]]),
    ("I, 16-bit values", Image.fromarray(np.array([[16384, 32768], [65535, 0]], np.int32)),
     [[(64,) * 3, (128,) * 3], [(255,) * 3, (0,) * 3]]),
    ("F in 0-1", Image.fromarray(np.array([[0.25, 0.5], [1.0, 0.0]], np.float32)),
     [[(64,) * 3, (128,) * 3], [(255,) * 3, (0,) * 3]]),
    ("CMYK", Image.new("CMYK", (2, 2), (0, 255, 255, 0)), [[(255, 0, 0)] * 2] * 2),
    ("LA", Image.fromarray(np.array([[[128, 255], [200, 0]], [[10, 255], [10, 255]]], np.uint8), "LA"),
     [[(128,) * 3, None], [(10,) * 3, (10,) * 3]]),
    ("P with transparency", _palette_with_transparency(), [[(255, 0, 0), None], [(255, 0, 0), None]]),
    ("La, premultiplied", _premultiplied("LA"), [[(128,) * 3, None], [(10,) * 3, (10,) * 3]]),
    ("RGBa, premultiplied", _premultiplied("RGBA"), [[(128, 64, 32), None], [(10, 20, 30), (10, 20, 30)]]),
    ("PA", Image.new("RGBA", (2, 2), (9, 90, 200, 255)).convert("PA"), [[(9, 90, 200)] * 2] * 2),
    ("I;16B", Image.frombytes("I;16B", (2, 2), np.array([[16384, 32768], [65535, 0]], ">u2").tobytes()),
     [[(64,) * 3, (128,) * 3], [(255,) * 3, (0,) * 3]]),
    ("1-bit", Image.fromarray(np.array([[True, False], [False, True]])), [[(255,) * 3, (0,) * 3], [(0,) * 3, (255,) * 3]]),
]  # fmt: skip


@pytest.mark.parametrize("name, picture, expected", MODES, ids=[case[0] for case in MODES])
def test_every_mode_is_read_as_it_means(name, picture, expected):
    assert colours_of(prepare(picture, 2, 1)) == expected


ARRAYS = [
    # (name, array as NumPy users hold it, the colours it shows)
    ("uint8 (H, W)", np.array([[0, 128], [255, 64]], np.uint8), [[(0,) * 3, (128,) * 3], [(255,) * 3, (64,) * 3]]),
    ("uint8 (H, W, 1)", np.array([[[0], [128]], [[255], [64]]], np.uint8),
     [[(0,) * 3, (128,) * 3], [(255,) * 3, (64,) * 3]]),
    ("uint16 scaled", np.array([[0, 32768], [65535, 16384]], np.uint16),
     [[(0,) * 3, (128,) * 3], [(255,) * 3, (64,) * 3]]),
    ("uint16 big-endian, as FITS holds it", np.array([[0, 32768], [65535, 16384]], ">u2"),
     [[(0,) * 3, (128,) * 3], [(255,) * 3, (64,) * 3]]),
    ("float32 big-endian", np.array([[0.0, 0.5], [1.0, 0.25]], ">f4"), [[(0,) * 3, (128,) * 3], [(255,) * 3, (64,) * 3]]),
    ("bool", np.array([[True, False], [False, True]]), [[(255,) * 3, (0,) * 3], [(0,) * 3, (255,) * 3]]),
    ("float64 in 0-1, clipped", np.array([[0.0, 0.5], [1.5, -0.2]]), [[(0,) * 3, (128,) * 3], [(255,) * 3, (0,) * 3]]),
    ("float32 RGB", np.tile(np.array([1.0, 0.5, 0.0], np.float32), (2, 2, 1)), [[(255, 128, 0)] * 2] * 2),
    ("float RGBA", np.tile(np.array([0.0, 0.0, 1.0, 0.2]), (2, 2, 1)), [[None, None], [None, None]]),
]  # fmt: skip


@pytest.mark.parametrize("name, array, expected", ARRAYS, ids=[case[0] for case in ARRAYS])
def test_arrays_as_numpy_users_hold_them(name, array, expected):
    assert colours_of(prepare(array, 2, 1)) == expected


def test_sixteen_bit_greys_from_a_png_file_are_scaled_not_clipped(tmp_path):
    path = tmp_path / "grey16.png"
    Image.fromarray(np.array([[16384, 32768], [49152, 65535]], np.uint16)).save(path)
    assert Image.open(path).mode.startswith("I")
    assert colours_of(prepare(path, 2, 1)) == [[(64,) * 3, (128,) * 3], [(191,) * 3, (255,) * 3]]


@pytest.mark.parametrize("file_format", ["MPO", "TIFF"])
def test_a_file_of_several_images_shows_its_first(tmp_path, file_format):
    first, second = Image.new("RGB", (8, 4), (250, 10, 10)), Image.new("RGB", (8, 4), (10, 10, 250))
    path = tmp_path / f"two.{file_format.lower()}"
    first.save(path, file_format, save_all=True, append_images=[second])
    opened = Image.open(path)
    assert opened.n_frames == 2 and not is_animation(opened)
    shown = np.array(colours_of(prepare(path, 8, 2)), np.int64)
    assert np.abs(shown - (250, 10, 10)).max() < 6


# --- Animations --------------------------------------------------------------


def _frames_of(path, color_system="truecolor", options=Options()):
    picture = Image.open(path)
    request = Request(height=2, color_system=color_system, options=options)
    return played_frames(picture, fit(picture, request, (80, 24), animated=True))


@pytest.mark.parametrize(
    "file_format, extra",
    [("GIF", {}), ("PNG", {}), ("WEBP", {"lossless": True})],
)
def test_frame_durations_are_read_per_frame(tmp_path, file_format, extra):
    shades = [Image.new("RGB", (4, 4), (60 * i, 40, 200 - 60 * i)) for i in range(3)]
    path = tmp_path / f"moving.{file_format.lower()}"
    shades[0].save(path, file_format, save_all=True, append_images=shades[1:], duration=[50, 120, 10], loop=0, **extra)
    # Under 20 ms counts as 100 ms, as browsers do.
    assert [seconds for _, seconds in _frames_of(path)] == [0.05, 0.12, 0.1]


def test_each_frame_keeps_its_exact_colours_in_truecolor():
    picture = Image.open(ANIMATION)
    request = Request(width=picture.width, height=picture.height // 2)
    fitting = fit(picture, request, (80, 24), animated=True)
    shown = played_frames(picture, fitting)
    reference = Image.open(ANIMATION)
    assert len(shown) == reference.n_frames == 32
    for index, (prepared, seconds) in enumerate(shown):
        reference.seek(index)
        assert colours_of(prepared) == pixels_of(reference)
        assert seconds == 0.09


@pytest.mark.parametrize("dither", ["auto", "none"])
def test_in_256_colours_the_same_colour_in_the_same_place_is_the_same_number_in_every_frame(dither):
    # Nothing shimmers, by default too: no dither, or one that holds still.
    picture = Image.open(ANIMATION)
    request = Request(width=picture.width, height=picture.height // 2, color_system="256",
                      options=Options(dither=dither))  # fmt: skip
    fitting = fit(picture, request, (80, 24), animated=True)
    reference = Image.open(ANIMATION)
    chosen = {}
    for index, (prepared, _) in enumerate(played_frames(picture, fitting)):
        reference.seek(index)
        colours = map(tuple, np.asarray(reference.convert("RGB")).reshape(-1, 3))
        for place, (colour, key) in enumerate(zip(colours, prepared.keys.ravel())):
            assert chosen.setdefault((place, colour), key) == key
    assert min(chosen.values()) >= 16


# --- Refusals ----------------------------------------------------------------


@pytest.mark.parametrize(
    "make_source, error, message",
    [(make, PictureError, message) for _, make, message in UNREADABLE_FILES]
    + [
        (lambda tmp: np.zeros((0, 4, 3), np.uint8), PictureError, "the picture is empty"),
        (lambda tmp: Image.new("RGB", (0, 5)), PictureError, "the picture is empty"),
        (lambda tmp: np.zeros((4, 4, 2), np.uint8), ValueError, "not (4, 4, 2)"),
        (lambda tmp: np.zeros((4, 4), np.complex64), TypeError, "not complex64"),
        (lambda tmp: None, TypeError, "not NoneType"),
        (lambda tmp: [[1, 2], [3, 4]], TypeError, "not list"),
    ],
)
def test_what_is_not_a_picture_is_refused_in_one_line(tmp_path, make_source, error, message):
    with pytest.raises(error) as refused:
        prepare(make_source(tmp_path), 10, 10)
    assert message in str(refused.value) and "\n" not in str(refused.value)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"width": MAX_CELLS + 1}, "width must be between 1 and"),
        ({"width": 0}, "width must be between 1 and"),
        ({"height": 10**9}, "height must be between 1 and"),
        # One side given, the other follows the shape past the limit.
        ({"width": None, "height": 6000}, "would be 20000 cells wide and 6000 lines tall; at most 10000"),
        ({"colors": 0}, "colors must be between 1 and 256"),
        ({"colors": 257}, "colors must be between 1 and 256"),
        ({"quantizer": "octree"}, "quantizer must be one of"),
        ({"dither": "noise"}, "dither must be one of"),
        ({"resample": "cubic"}, "resample must be one of"),
        ({"color_system": "8"}, "colour system must be one of"),
        ({"background": "no such colour"}, "not a colour"),
        ({"background": (300, 0, 0)}, "not a colour"),
        ({"background": "rgb(300,0,0)"}, "not a colour"),
        ({"background": "rgb(70000,0,0)"}, "not a colour"),
        ({"background": "hsl(0,1000%,50%)"}, "not a colour"),
    ],
)
def test_impossible_options_are_refused(options, message):
    # The landscape is 80x48 pixels.
    with pytest.raises(ValueError, match=message):
        prepare(PICTURE, **{"width": 10, **options})


@pytest.mark.parametrize(
    "size, widest, tallest, own_size_at_most, stretch, expected",
    [
        ((100, 50), [40], [], False, 1.0, (40, 20)),  # one bound: the shape follows
        ((100, 50), [40], [10], False, 1.0, (20, 10)),  # the tighter bound wins
        ((100, 50), [400], [], True, 1.0, (100, 50)),  # never past its own size where asked
        ((100, 50), [400], [], False, 1.0, (400, 200)),
        ((100, 50), [50], [], False, 0.5, (50, 12)),  # tall cells: fewer rows
        ((100, 50), [40, 30], [100, 9], False, 1.0, (18, 9)),  # every bound holds
        ((1, 1000), [80], [3], False, 1.0, (1, 3)),  # never less than a pixel
    ],
)
def test_one_rule_scales_a_picture_within_its_bounds(size, widest, tallest, own_size_at_most, stretch, expected):
    assert scaled_size(size, widest, tallest, own_size_at_most, stretch) == expected


@pytest.mark.parametrize(
    "size, width, height, upscale",
    [((100, 50), 30, None, False), ((100, 50), None, 7, False), ((100, 50), None, None, False),
     ((10, 5), None, None, True), ((10, 5), 30, 5, False), ((333, 77), None, None, False)],
)  # fmt: skip
def test_half_blocks_and_pixels_fit_alike_on_cells_of_one_pixel_by_two(size, width, height, upscale):
    # Half blocks draw a cell as one pixel by two: a picture drawn with its
    # own pixels on such cells takes the same size.
    space = (40, 12)
    half = fitted_size(size, width, height, upscale=upscale, space=space, cell=(1, 2))
    pixels = pixel_fit(size, Request.of(width, height, upscale=upscale), space, (1, 2)).pixels
    assert half == pixels
