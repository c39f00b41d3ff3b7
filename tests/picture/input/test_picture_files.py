"""Files as they are met: colour profiles, animations cut short or holding
fewer frames than they claim, an animated PNG's default image, a video's
first frame, formats whose decoding runs programs, Pillow's log lines, and deep pixels resized
before they are made 8-bit."""

import io
import struct

import numpy as np
import pytest
from PIL import Image

from child_python import run_python
from picture_cases import (
    ENDLESS_EPS,
    adobe_rgb_profile,
    animated_gif,
    apng,
    claiming_frames,
    colours_of,
    noise,
    pixels_of,
    played_frames,
    tiff_with_samples,
)
from zorvane_picture import PictureError, prepare
from zorvane_picture.options import Options
from zorvane_picture.pipeline.fitting import fit
from zorvane_picture.request import Request
from zorvane_picture.input.source import open_picture

# --- Colour profiles -----------------------------------------------------------

# Adobe RGB (50, 150, 50) in sRGB, as browsers and Pillow's colour management show it.
ADOBE_GREEN_IN_SRGB = (0, 151, 34)


def _near(colours, expected, tolerance):
    return all(
        colour is not None and max(abs(a - b) for a, b in zip(colour, expected)) <= tolerance
        for row in colours
        for colour in row
    )


def test_a_picture_tagged_srgb_is_shown_as_stored_without_loading_colour_management(tmp_path):
    # Most tagged photos say sRGB: they cost nothing to show.
    from PIL import ImageCms

    path = tmp_path / "srgb.png"
    stored = Image.new("RGB", (6, 4), (50, 150, 50))
    stored.save(path, icc_profile=ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    result = run_python(f"""
        import sys
        from zorvane_picture import prepare
        print(prepare({str(path)!r}, 6, 2).keys[0, 0] == 0x329632, "PIL.ImageCms" in sys.modules)
    """)
    assert result.stdout.split() == ["True", "False"], result.stderr[-2000:]


@pytest.mark.parametrize(
    "file_format, mode, tolerance",
    [("PNG", "RGB", 1), ("PNG", "RGBA", 1), ("PNG", "P", 1), ("TIFF", "RGB", 1), ("JPEG", "RGB", 3)],
)
def test_a_picture_tagged_with_a_colour_profile_is_shown_in_srgb(tmp_path, file_format, mode, tolerance):
    path = tmp_path / f"adobe.{file_format.lower()}"
    picture = Image.new("RGB", (6, 4), (50, 150, 50)).convert(mode, palette=Image.Palette.ADAPTIVE)
    picture.save(path, file_format, icc_profile=adobe_rgb_profile(), **({"quality": 100} if file_format == "JPEG" else {}))
    shown = colours_of(prepare(path, 6, 2))
    assert _near(shown, ADOBE_GREEN_IN_SRGB, tolerance), shown[0][0]
    # Resized too, in a palette: the converted colour is the one mapped.
    assert _near(colours_of(prepare(path, 3, 1)), ADOBE_GREEN_IN_SRGB, tolerance)
    in_256 = prepare(path, 6, 2, color_system="256", dither="none").keys
    converted = Image.new("RGB", (6, 4), ADOBE_GREEN_IN_SRGB)
    assert (in_256 == prepare(converted, 6, 2, color_system="256", dither="none").keys).all()


def test_every_frame_of_an_animation_with_a_colour_profile_is_shown_in_srgb(tmp_path):
    path = tmp_path / "adobe.png"
    green = Image.new("RGBA", (4, 2), (50, 150, 50, 255))
    marked = green.copy()
    marked.putpixel((3, 1), (0, 0, 0, 255))  # frames that are the same would be merged
    path.write_bytes(apng([green, marked], icc_profile=adobe_rgb_profile()))
    shown = [colours_of(frame)[0] for frame in _frames(path)]
    assert len(shown) == 2 and _near(shown, ADOBE_GREEN_IN_SRGB, 1)


@pytest.mark.parametrize(
    "mode, profile",
    [
        ("RGB", b"not a colour profile"),
        ("RGB", adobe_rgb_profile()[:200]),  # cut short
        ("L", adobe_rgb_profile()),  # an RGB profile on grey pixels
    ],
)
def test_a_profile_that_cannot_be_used_leaves_the_pixels_as_stored(tmp_path, mode, profile):
    path = tmp_path / "tagged.png"
    picture = Image.new("RGB", (4, 2), (50, 150, 50)).convert(mode)
    picture.save(path, icc_profile=profile)
    assert colours_of(prepare(path, 4, 1)) == pixels_of(picture)


def test_a_broken_profile_is_passed_over_silently(tmp_path):
    path = tmp_path / "tagged.png"
    Image.new("RGB", (4, 2), (50, 150, 50)).save(path, icc_profile=b"not a colour profile")
    result = run_python(f"from zorvane_picture import prepare; prepare({str(path)!r}, 4, 1)")
    assert result.returncode == 0 and result.stderr == "" and result.stdout == ""


# --- Animations cut short --------------------------------------------------------


def _frames(source):
    """The frames an animation shows, each at its own size."""
    picture = open_picture(source)
    return [prepared for prepared, _ in played_frames(picture, fit(picture, Request(width=picture.width), (80, 24),
                                                                   animated=True))]  # fmt: skip


def _reference_frames(data):
    picture = Image.open(io.BytesIO(data))
    shown = []
    for index in range(picture.n_frames):
        picture.seek(index)
        shown.append(pixels_of(picture))
    return shown


def _png_frame_ends(data):
    """Where each frame of an animated PNG ends: its last IDAT or fdAT chunk."""
    ends, position, in_frame = [], 8, False
    while position < len(data):
        (length,) = struct.unpack_from(">I", data, position)
        kind = data[position + 4 : position + 8]
        if kind in (b"fcTL", b"IEND") and in_frame:
            in_frame = False
            ends.append(position)
        in_frame = in_frame or kind in (b"IDAT", b"fdAT")
        position += 12 + length
    return ends


def _cut_shorts():
    gif, gif_ends = animated_gif()
    png = apng([noise(12, 8, seed).convert("RGBA") for seed in range(4)])
    return [("GIF", gif, gif_ends), ("PNG", png, _png_frame_ends(png))]


@pytest.mark.parametrize("name, data, ends", _cut_shorts(), ids=lambda case: case if isinstance(case, str) else "")
def test_an_animation_cut_anywhere_after_its_first_frame_plays_the_frames_that_are_whole(name, data, ends):
    reference = _reference_frames(data)
    assert len(reference) == len(ends) == 4
    for cut in range(ends[0], len(data), 3):
        shown = _frames(io.BytesIO(data[:cut]))
        whole = sum(end <= cut for end in ends)
        # Frames whole in the file are shown, each exactly; a frame cut short never is.
        assert whole <= len(shown) <= 4, (cut, len(shown))
        assert [colours_of(frame) for frame in shown] == reference[: len(shown)], cut


@pytest.mark.parametrize("cut_in", ["header", "data"])
def test_a_gif_cut_short_in_its_second_frame_shows_its_first_as_a_still(cut_in):
    data, ends = animated_gif()
    cut = ends[0] + 12 if cut_in == "header" else ends[1] - 40
    first = _reference_frames(data)[0]
    assert colours_of(prepare(io.BytesIO(data[:cut]), 12, 4)) == first
    shown = _frames(io.BytesIO(data[:cut]))
    assert [colours_of(frame) for frame in shown] == [first]


# --- Animated PNG: the default image and the frames claimed --------------------------

RED, GREEN, BLUE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)


def _flat(colour):
    return Image.new("RGBA", (4, 2), colour)


def _half_green():
    """Green on the left, transparent on the right."""
    picture = _flat((0, 0, 0, 0))
    picture.paste(GREEN, (0, 0, 2, 2))
    return picture


def test_an_animated_pngs_default_image_outside_the_animation_is_never_shown(tmp_path):
    path = tmp_path / "default.png"
    path.write_bytes(apng([_flat(GREEN), _flat(BLUE)], default=_flat(RED)))
    assert Image.open(path).n_frames == 3
    assert colours_of(prepare(path, 4, 1)) == [[GREEN[:3]] * 4] * 2
    assert [colours_of(frame)[0][0] for frame in _frames(path)] == [GREEN[:3], BLUE[:3]]


@pytest.mark.parametrize("blend", [0, 1])
def test_the_first_frame_is_drawn_on_a_clear_canvas_not_over_the_default_image(tmp_path, blend):
    # Blended over what was there before (blend 1), Pillow keeps the default image under it.
    path = tmp_path / "default.png"
    path.write_bytes(apng([_half_green(), _flat(BLUE)], default=_flat(RED), blend=blend))
    expected = [[GREEN[:3], GREEN[:3], None, None]] * 2
    assert colours_of(prepare(path, 4, 1)) == expected
    assert colours_of(_frames(path)[0]) == expected


def test_an_animated_png_claiming_more_frames_than_it_holds_ends_its_round(tmp_path):
    path = tmp_path / "claims.png"
    path.write_bytes(claiming_frames(apng([_flat(GREEN), _flat(BLUE)]), 5))
    assert Image.open(path).n_frames == 5
    assert [colours_of(frame)[0][0] for frame in _frames(path)] == [GREEN[:3], BLUE[:3]]


# --- Videos: their first frame, as a still ----------------------------------------


@pytest.mark.parametrize(
    "rotation, turn, load",
    [(None, None, str), (90, Image.Transpose.ROTATE_90, lambda path: path),
     (-90, Image.Transpose.ROTATE_270, str)],
)  # fmt: skip
def test_a_video_prepared_is_its_first_frame_upright(tmp_path, rotation, turn, load):
    av = pytest.importorskip("av")
    from video_clips import make_clip

    clip = make_clip(tmp_path / "clip.mp4", (64, 48), seconds=0.5, rotation=rotation)
    with av.open(str(clip)) as container:
        first = next(container.decode(video=0)).to_image()
    upright = first if turn is None else first.transpose(turn)
    assert prepare(load(clip), 16).keys.tolist() == prepare(upright, 16).keys.tolist()


def test_without_pyav_a_video_prepared_says_which_extra_to_install(tmp_path):
    pytest.importorskip("av")
    from video_clips import make_clip

    clip = make_clip(tmp_path / "clip.mp4", (64, 48), seconds=0.5)
    result = run_python(
        f"""
        import sys
        sys.modules["av"] = None  # as where the extra is not installed
        from zorvane_picture import PictureError, prepare
        try:
            prepare({str(clip)!r}, 16)
        except PictureError as error:
            print(error)
        """
    )
    assert result.stderr == ""
    assert result.stdout == f"{clip}: a video; playing videos needs the video extra: pip install 'zorvane[video]'\n"


# --- Formats that run programs, and Pillow's log lines ------------------------------


@pytest.mark.parametrize("load", [str, lambda path: io.BytesIO(path.read_bytes())])
def test_a_format_whose_decoding_runs_a_program_is_refused_before_decoding(tmp_path, load):
    path = tmp_path / "endless.eps"
    path.write_bytes(ENDLESS_EPS)
    with pytest.raises(PictureError) as refused:
        prepare(load(path), 10, 5)
    assert str(refused.value).endswith(": EPS pictures are not shown (decoding them runs Ghostscript)")


def test_pillows_log_lines_never_reach_stderr(tmp_path):
    path = tmp_path / "samples.tif"
    path.write_bytes(tiff_with_samples(2048))
    result = run_python(
        f"""
        from zorvane_picture import PictureError, prepare
        try:
            prepare({str(path)!r}, 4, 1)
        except PictureError as error:
            print(error)
        """
    )
    assert result.stderr == ""
    assert result.stdout == f"{path}: not a picture Pillow can read\n"


# --- Deep pixels: resized first, then made 8-bit --------------------------------------


def _gradient(width, height):
    return np.linspace(0.0, 1.0, width)[None, :].repeat(height, axis=0)


def _shrunk_reference(values, size, reducing_gap=3.0):
    """`values` (0-1 floats, NaN as 0) shrunk as the pipeline shrinks, in
    floating point, then rounded to 8 bits."""
    floats = Image.fromarray(np.nan_to_num(values, nan=0.0).astype(np.float32), "F")
    shrunk = np.asarray(floats.resize(size, Image.Resampling.LANCZOS, reducing_gap=reducing_gap))
    grey = (np.clip(shrunk * 255, 0, 255) + 0.5).astype(np.uint8)
    return [[(value,) * 3 for value in row] for row in grey.tolist()]


DEEP = [
    # (name, the picture from 0-1 values, Pillow's reducing gap (16-bit pixels
    # cannot be reduced first), the bands' values, how far off a level may be)
    ("I;16", lambda values: Image.fromarray((values * 65535 + 0.5).astype(np.uint16)), None, (0.9, 0.1), 1),
    ("I;16B", lambda values: Image.frombytes("I;16B", values.shape[::-1], (values * 65535 + 0.5).astype(">u2").tobytes()),
     3.0, (0.9, 0.1), 1),
    ("I", lambda values: Image.fromarray((values * 65535 + 0.5).astype(np.int32)), 3.0, (0.9, 0.1), 1),
    ("F", lambda values: Image.fromarray(values.astype(np.float32), "F"), 3.0, (0.9, 0.1), 0),
    # Beside bands at the very ends, Lanczos rings past 1: still a 0-1 picture.
    ("F ringing past 1", lambda values: Image.fromarray(values.astype(np.float32), "F"), 3.0, (1.0, 0.0), 0),
]  # fmt: skip


@pytest.mark.parametrize("name, make, reducing_gap, bands, tolerance", DEEP, ids=[case[0] for case in DEEP])
def test_deep_pixels_shrunk_are_the_shrunk_picture_in_8_bits(name, make, reducing_gap, bands, tolerance):
    values = _gradient(300, 90)
    values[40:50, 100:200], values[60:70, 100:200] = bands  # sharp edges
    shown = np.array(colours_of(prepare(make(values), 40, 6)), np.int64)
    reference = np.array(_shrunk_reference(values, (40, 12), reducing_gap), np.int64)
    assert np.abs(shown - reference).max() <= tolerance


@pytest.mark.parametrize("name, make", [case[:2] for case in DEEP[:4]], ids=[case[0] for case in DEEP[:4]])
def test_deep_pixels_in_a_few_values_are_enlarged_as_pixel_art(name, make):
    values = np.array([[0.0, 0.25, 0.5, 1.0], [1.0, 0.5, 0.25, 0.0]])
    grey = Image.fromarray((values * 255 + 0.5).astype(np.uint8)).resize((8, 4), Image.Resampling.NEAREST)
    assert colours_of(prepare(make(values), 8, 2)) == pixels_of(grey)


def test_a_lone_missing_value_in_floating_point_pixels_leaves_no_hole():
    values = np.full((64, 64), 0.75)
    values[30, 30] = np.nan
    shown = colours_of(prepare(Image.fromarray(values.astype(np.float32), "F"), 16, 8))
    assert shown == _shrunk_reference(values, (16, 16))
    assert min(colour[0] for row in shown for colour in row) > 150
