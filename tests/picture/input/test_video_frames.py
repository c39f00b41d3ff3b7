"""A video's frames go from the decoder, scaled to the size they are drawn
at, straight to colouring: the same keys the still-picture pipeline gives
the same frame, turned or not, in every colour system and resample."""

import numpy as np
import pytest

from video_clips import make_clip
from zorvane_picture.engine import Pixels
from zorvane_picture.pipeline.fitting import fit
from zorvane_picture.request import Request

pytest.importorskip("av")

from zorvane_picture.input.video import VideoFrames  # noqa: E402


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return {rotation: make_clip(folder / f"turned {rotation}.mp4", (96, 64), seconds=0.2, rotation=rotation)
            for rotation in (None, 90, 180, -90)}  # fmt: skip


@pytest.mark.parametrize("rotation", [None, 90, 180, -90])
@pytest.mark.parametrize(
    ("system", "resample", "cells"),
    [("truecolor", "auto", (30, 20)), ("256", "lanczos", (30, 20)), ("16", "auto", (200, 80)),
     ("truecolor", "nearest", (200, 80))],
)  # fmt: skip
def test_decoded_pixels_colour_as_the_frame_through_the_pipeline(clips, rotation, system, resample, cells):
    request = Request.of(color_system=system, resample=resample)
    with VideoFrames(str(clips[rotation]), "clip", resample=resample) as source:
        fitting = fit(source.layout, request, cells, animated=True)
        moments = list(source.moments())
        assert moments
        for moment in moments:
            straight = fitting.coloured_pixels(moment.pixels(fitting))
            through_pipeline = fitting.coloured(moment.decode(fitting))
            assert straight.key_view.shape == through_pipeline.key_view.shape == ((fitting.size[1] + 1) // 2 * 2, fitting.size[0])
            assert bytes(straight.key_view) == bytes(through_pipeline.key_view)


@pytest.mark.parametrize("channels", [1, 2, 3, 4])
def test_pixels_made_a_picture_are_the_same_pixels(channels):
    data = np.random.default_rng(channels).integers(0, 256, 5 * 3 * channels, np.uint8).tobytes()
    pixels = Pixels(data, 5, 3, channels)
    assert Pixels.of(pixels.picture()) == pixels
