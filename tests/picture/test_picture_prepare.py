"""prepare(): from a picture to indices and palette texts, fitted to a size."""

import io

import numpy as np
import pytest
from PIL import Image

from picture_cases import UNREADABLE_FILES, colours_of, photo, transparent_corner
from terminal_cells import ANIMATION, PICTURE
from zorvane_picture import PictureError, prepare
from zorvane_picture.animation import decoded_frames, prepare_frames
from zorvane_picture.prepare import MAX_CELLS, TRANSPARENT, fitted_size


@pytest.mark.parametrize("load", [str, lambda path: path, Image.open, lambda path: np.asarray(Image.open(path)),
                                  lambda path: io.BytesIO(path.read_bytes())])
def test_few_colours_are_kept_exactly_from_every_kind_of_source(load):
    picture = Image.open(PICTURE).convert("RGB")
    prepared = prepare(load(PICTURE), picture.width, picture.height // 2)
    assert prepared.indices.dtype == np.int64 and prepared.indices.shape == (48, 80)
    assert len(prepared.palette) == len(set(prepared.palette)) == len(picture.getcolors())
    assert all(len(text) == 7 and text.startswith("#") for text in prepared.palette)
    assert colours_of(prepared) == [[picture.getpixel((x, y)) for x in range(80)] for y in range(48)]


@pytest.mark.parametrize(
    "options",
    [{}, {"quantizer": "mediancut"}, {"dither": True}, {"colors": 16}],
)
def test_many_colours_are_quantised_to_a_close_palette(options):
    picture = photo(96, 64)
    assert picture.getcolors(256) is None
    prepared = prepare(picture, 96, 32, **options)
    assert len(prepared.palette) <= options.get("colors", 256)
    assert prepared.indices.min() >= 0 and prepared.indices.max() < len(prepared.palette)
    error = np.abs(np.array(colours_of(prepared), np.int64) - np.asarray(picture, np.int64)).mean()
    assert error < (30 if options.get("colors") == 16 else 12), error


@pytest.mark.parametrize(
    "size, width, height, expected",
    [
        ((80, 48), 80, None, (80, 48)),
        ((80, 48), 40, None, (40, 24)),
        ((80, 48), 160, None, (160, 96)),  # enlarged to the width asked for
        ((80, 48), None, 6, (20, 12)),  # by height: 6 lines are 12 pixel rows
        ((80, 48), 80, 6, (20, 12)),  # within both
        ((80, 48), 10, 100, (10, 6)),
        ((100, 33), 10, None, (10, 3)),  # 3.3 rows: rounded, never stretched
        ((7, 1), 7, None, (7, 1)),
        ((1000, 1), 5, None, (5, 1)),  # never less than a pixel
    ],
)
def test_fitting_keeps_the_shape(size, width, height, expected):
    assert fitted_size(size, width, height) == expected


def test_enlarging_keeps_the_colours_exactly():
    picture = Image.open(PICTURE).convert("RGB")
    prepared = prepare(picture, 160, 48)
    assert prepared.indices.shape == (96, 160)
    assert sorted(prepared.palette) == sorted("#%02x%02x%02x" % colour for _, colour in picture.getcolors())


def test_without_a_size_the_picture_fits_the_terminal_less_a_line(monkeypatch):
    monkeypatch.setenv("COLUMNS", "200")
    monkeypatch.setenv("LINES", "13")
    assert prepare(PICTURE).indices.shape == (24, 40)


def test_an_odd_height_is_padded_with_a_transparent_row_not_stretched():
    picture = Image.new("RGB", (3, 7), (10, 20, 30))
    prepared = prepare(picture, 3, 4)
    assert prepared.indices.shape == (8, 3)
    assert colours_of(prepared) == [[(10, 20, 30)] * 3] * 7 + [[None] * 3]


def test_transparent_pixels_show_the_terminal():
    prepared = prepare(transparent_corner(), 2, 1)
    assert colours_of(prepared) == [[None, (200, 100, 50)], [(200, 100, 50), None]]
    # The hidden pixels' own colours are not in the palette.
    assert sorted(prepared.palette) == ["#c86432", TRANSPARENT]


@pytest.mark.parametrize("background", ["#000000", (0, 0, 0), "black"])
def test_transparent_pixels_are_blended_over_a_background(background):
    prepared = prepare(transparent_corner(), 2, 1, background=background)
    # 100/255 of full blue over black.
    assert colours_of(prepared) == [[(0, 0, 0), (200, 100, 50)], [(200, 100, 50), (0, 0, 100)]]
    assert TRANSPARENT not in prepared.palette


@pytest.mark.parametrize(
    "make_source, message",
    [make_path_and_message[1:] for make_path_and_message in UNREADABLE_FILES]
    + [
        (lambda tmp: np.zeros((0, 4, 3), np.uint8), "the picture is empty"),
        (lambda tmp: Image.new("RGB", (0, 5)), "the picture is empty"),
        (lambda tmp: np.zeros((4, 4), np.uint8), "must be (height, width, 3 or 4) uint8"),
        (lambda tmp: np.zeros((4, 4, 3), np.float64), "must be (height, width, 3 or 4) uint8"),
    ],
)
def test_what_is_not_a_picture_is_refused_in_one_line(tmp_path, make_source, message):
    with pytest.raises(PictureError) as refused:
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
        ({"background": "no such colour"}, "not a colour"),
    ],
)
def test_impossible_options_are_refused(options, message):
    # The landscape is 80x48 pixels.
    with pytest.raises(ValueError, match=message):
        prepare(PICTURE, **{"width": 10, **options})


def test_animation_frames_share_one_exact_palette():
    picture = Image.open(ANIMATION)
    decoded = decoded_frames(picture)
    assert len(decoded) == 32 and {seconds for _, seconds in decoded} == {0.09}
    prepared = prepare_frames([image for image, _ in decoded])
    assert len({tuple(p.palette) for p in prepared}) == 1
    for (image, _), frame in zip(decoded, prepared):
        assert np.array_equal(np.array(colours_of(frame), np.uint8), np.asarray(image))


@pytest.mark.parametrize("shared_palette", [True, False])
def test_animation_frames_with_many_colours_are_quantised(shared_palette):
    frames = [photo(64, 40, seed) for seed in range(4)]
    prepared = prepare_frames(frames, shared_palette=shared_palette)
    assert (len({tuple(p.palette) for p in prepared}) == 1) == shared_palette
    for image, frame in zip(frames, prepared):
        assert len(frame.palette) <= 256
        error = np.abs(np.array(colours_of(frame), np.int64) - np.asarray(image, np.int64)).mean()
        assert error < 12, error
