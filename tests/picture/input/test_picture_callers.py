"""What callers hand to prepare() and Picture stays theirs: their images
unchanged, their files open, the package's own files closed as soon as it is
done with them; and values as NumPy users hold them."""

import gc
import io
import os

import numpy as np
import pytest
from PIL import Image
from rich.console import Console

from child_python import run_python
from picture_cases import UNREADABLE_FILES, colours_of, photo
from terminal_cells import PICTURE, half_blocks
from zorvane_picture import Picture, PictureError, prepare


@pytest.fixture(scope="module")
def large_jpeg(tmp_path_factory):
    path = tmp_path_factory.mktemp("jpeg") / "photo.jpg"
    photo(1600, 1200).save(path, quality=90)
    return path


def _printed(renderable, width, height=200):
    console = Console(file=io.StringIO(), width=width, height=height, color_system="truecolor", force_terminal=True)
    console.print(renderable)
    return console.file.getvalue()


# --- The caller's images -----------------------------------------------------------


def _state(picture):
    return picture.size, picture.mode, dict(picture.info), picture.tile


@pytest.mark.parametrize("opened", [lambda path: Image.open(path), lambda path: Image.open(io.BytesIO(path.read_bytes()))])
def test_prepare_and_picture_leave_the_callers_image_as_it_was(large_jpeg, opened):
    for draw in (lambda picture: prepare(picture, width=20), lambda picture: _printed(Picture(picture, width=20), 40)):
        picture = opened(large_jpeg)
        before = _state(picture)
        draw(picture)
        assert _state(picture)[:3] == before[:3]
        # Still the whole photo, decoded at its full size.
        assert np.array_equal(np.asarray(picture), np.asarray(Image.open(large_jpeg)))


def test_the_callers_jpeg_is_still_shown_from_a_small_decoding(large_jpeg):
    # Decoded small like a path, as the same picture.
    assert np.array_equal(prepare(Image.open(large_jpeg), 80).keys, prepare(large_jpeg, 80).keys)


def test_a_picture_drawn_small_first_is_drawn_large_at_full_quality(large_jpeg):
    picture = Picture(large_jpeg)
    _printed(picture, 20)
    large = half_blocks(_printed(picture, 400, 150))
    assert large == half_blocks(_printed(Picture(large_jpeg), 400, 150))
    # Within 400x149 cells: 397 across, not a 200-pixel decoding enlarged.
    assert len(large[0]) == 397 and len(large) == 149


# --- Files the package opens ------------------------------------------------------


def _open_descriptors_on(path):
    names = []
    for descriptor in os.listdir("/proc/self/fd"):
        try:
            names.append(os.readlink(f"/proc/self/fd/{descriptor}"))
        except OSError:
            continue
    return names.count(str(path))


@pytest.mark.parametrize("make_source", [make for _, make, _ in UNREADABLE_FILES[2:]])
def test_a_failed_prepare_closes_its_file_at_once(tmp_path, make_source):
    path = make_source(tmp_path)
    gc.disable()  # closed by the package, not by the cycle collector
    try:
        with pytest.raises(PictureError):
            prepare(path, 10, 5)
        assert _open_descriptors_on(path) == 0
    finally:
        gc.enable()


def test_a_picture_holds_no_file_open_until_it_is_drawn_nor_after(tmp_path):
    path = tmp_path / "photo.png"
    photo(60, 40).save(path)
    picture = Picture(path)
    assert _open_descriptors_on(path) == 0
    _printed(picture, 30)
    assert _open_descriptors_on(path) == 0


def test_two_hundred_pictures_are_drawn_with_sixty_four_descriptors(tmp_path):
    for index, file_format in enumerate(["png", "jpg", "gif", "webp"] * 50):
        photo(16, 8, seed=index).save(tmp_path / f"{index}.{file_format}")
    result = run_python(
        f"""
        import io, resource
        from pathlib import Path
        from rich.console import Console
        from zorvane_picture import Picture

        resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        pictures = [Picture(path) for path in Path({str(tmp_path)!r}).iterdir()]
        console = Console(file=io.StringIO(), width=16, color_system="truecolor")
        for picture in pictures:
            console.print(picture)
        print(console.file.getvalue().count("\\n"))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == "800\n"


def test_the_callers_file_stays_open_and_is_read_again_for_a_new_size():
    data = PICTURE.read_bytes()
    stream = io.BytesIO(data)
    picture = Picture(stream)
    small, large = _printed(picture, 20), _printed(picture, 80)
    assert not stream.closed
    assert half_blocks(large) == half_blocks(_printed(Picture(PICTURE), 80))
    assert half_blocks(small) == half_blocks(_printed(Picture(PICTURE), 20))


# --- Values as NumPy users hold them --------------------------------------------------


@pytest.mark.parametrize(
    "size",
    [{"width": np.int64(40)}, {"height": np.int32(12)}, {"width": np.uint16(40), "height": np.int8(12)}],
)
def test_numpy_integers_are_sizes(size):
    plain = {name: int(value) for name, value in size.items()}
    assert np.array_equal(prepare(PICTURE, **size).keys, prepare(PICTURE, **plain).keys)
    assert _printed(Picture(PICTURE, **size), 80) == _printed(Picture(PICTURE, **plain), 80)


@pytest.mark.parametrize("size", [True, 2.0, np.float64(2), "2"])
def test_what_is_not_a_whole_number_is_not_a_size(size):
    with pytest.raises(ValueError, match="width must be between 1 and"):
        prepare(PICTURE, width=size)


def test_every_mode_pillow_makes_is_shown():
    reference = Image.new("RGB", (2, 2), (200, 100, 50))
    for mode in Image.MODES:
        try:
            picture = reference.convert(mode)
        except ValueError:
            picture = Image.new(mode, (2, 2))
        assert prepare(picture, 2, 1).keys.shape == (2, 2), mode
