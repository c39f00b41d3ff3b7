"""Videos, through PyAV (the `video` extra), whose wheels bring FFmpeg.

A video's frames come out of FFmpeg already scaled to the size they are
drawn at and in RGB (its scaler, not Pillow's, does the work, on the
decoded YUV planes), and go from there straight to colouring: the
pipeline's resize and colour profile would have nothing to do.
Only the picture is played: there is no sound. A file is taken for a video
by the first bytes of its container, or, where Pillow could not read it, by
its name; PyAV is imported only then.
"""

from __future__ import annotations

import contextlib
from collections.abc import Callable, Iterator
from typing import IO, TYPE_CHECKING, cast

from PIL import Image

from ..engine import Pixels
from ..errors import BrokenPicture, PictureError, one_line
from ..motion.frames import Moment
from ..options import Resample
from ..pipeline.fitting import Fitting, Layout
from ..pipeline.orientation import upright_size
from .source import reading

if TYPE_CHECKING:
    import av.container
    import av.video.frame

INSTALL = "pip install 'zorvane[video]'"
#: A frame shown this long where the file says nothing of its length.
DEFAULT_FRAME_SECONDS = 1 / 25
#: The display matrix's turn -> the transposition that shows the frame upright.
#: The matrix turns the frame counterclockwise by its angle on the way to the
#: screen, as Pillow's ROTATE_ do: a phone held upright records -90 (270),
#: a quarter turn clockwise.
_TURNS = {90: Image.Transpose.ROTATE_90, 180: Image.Transpose.ROTATE_180, 270: Image.Transpose.ROTATE_270}
#: Each turn as NumPy's quarter turns counterclockwise.
_QUARTER_TURNS = {Image.Transpose.ROTATE_90: 1, Image.Transpose.ROTATE_180: 2, Image.Transpose.ROTATE_270: 3}


def _interpolation(resample: Resample, shrinking: bool) -> str:
    # FFmpeg's scaler in place of Pillow's filters: an area average to
    # shrink, as "auto" does with Pillow, and bicubic to enlarge.
    if resample == "auto":
        return "AREA" if shrinking else "BICUBIC"
    return {"nearest": "POINT", "box": "AREA", "bilinear": "BILINEAR", "hamming": "BILINEAR",
            "bicubic": "BICUBIC", "lanczos": "LANCZOS"}[resample]  # fmt: skip


class VideoFrames:
    """The frames of the video in `file` (a path or a binary file), named
    `name`, from the frame shown `start` seconds in, as moments (see
    motion/frames.py). Opening it decodes its first frame, so that a file that is
    no video is refused at once. Close it when done."""

    def __init__(self, file: str | IO[bytes], name: str, start: float = 0.0, resample: Resample = "auto") -> None:
        try:
            import av
        except ImportError:
            raise PictureError(f"{name}: a video; playing videos needs the video extra: {INSTALL}") from None
        self.name = name
        self.start = start
        self.resample = resample
        with self._reading():
            self._container: av.container.InputContainer = av.open(file, "r")
        with contextlib.ExitStack() as on_error:
            on_error.callback(self._container.close)
            streams = self._container.streams.video
            if not streams:
                raise PictureError(f"{name}: no video in the file")
            self._stream = stream = streams[0]
            # Several frames decoded at once, on FFmpeg's threads.
            stream.codec_context.thread_type = "AUTO"
            first = next(self._frames(), None)
            if first is None:
                raise BrokenPicture(f"{name}: cannot read the video (no frame can be decoded)")
            #: Where the clock of the file starts.
            self.origin = first.time or 0.0
            width, height = first.width, first.height
            ratio = stream.sample_aspect_ratio
            if ratio and ratio != 1:
                width = max(1, round(width * ratio))  # shown wider or narrower than stored
            self.layout = Layout((width, height), _TURNS.get(first.rotation % 360), name)
            on_error.pop_all()

    def close(self) -> None:
        self._container.close()

    def __enter__(self) -> VideoFrames:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    @contextlib.contextmanager
    def _reading(self) -> Iterator[None]:
        import av

        # Missing files and the like are named as for pictures.
        with reading(self.name):
            try:
                yield
            except av.FFmpegError as error:
                if isinstance(error, OSError) and not isinstance(error, av.error.OSError):
                    raise
                reason = getattr(error, "strerror", None) or one_line(error)
                raise BrokenPicture(f"{self.name}: cannot read the video ({reason})") from None

    def _frames(self) -> Iterator[av.video.frame.VideoFrame]:
        with self._reading():
            yield from self._container.decode(self._stream)

    def _seek(self, seconds: float) -> None:
        stream = self._stream
        with self._reading():
            if stream.time_base is None:
                self._container.seek(0)
            else:
                self._container.seek(int(seconds / stream.time_base), stream=stream)

    def _last_seconds(self, frame: av.video.frame.VideoFrame) -> float:
        if frame.duration and frame.time_base:
            return float(frame.duration * frame.time_base)
        rate = self._stream.average_rate
        return float(1 / rate) if rate else DEFAULT_FRAME_SECONDS

    def moments(self) -> Iterator[Moment]:
        start = self.origin + self.start
        self._seek(start)
        held: tuple[av.video.frame.VideoFrame, float] | None = None
        for frame in self._frames():
            time = frame.time
            if held is not None:
                held_frame, held_time = held
                if time is None:
                    time = held_time + self._last_seconds(held_frame)
                if time > start:  # else it is over before the start
                    yield self._moment(held_frame, held_time, time, start, last=False)
            held = (frame, time if time is not None else start)
        if held is None:
            return
        held_frame, held_time = held
        ends = held_time + self._last_seconds(held_frame)
        if ends <= start:
            from .animation import starts_after_the_end

            raise starts_after_the_end(self.name, self.start, ends - self.origin)
        yield self._moment(held_frame, held_time, ends, start, last=True)

    def first_picture(self) -> Image.Image:
        """The frame shown first, as a picture of its own: upright, at the
        size the video is shown."""
        self._seek(self.origin)
        frame = next(self._frames(), None)
        if frame is None:
            raise BrokenPicture(f"{self.name}: cannot read the video (no frame can be decoded)")
        picture = self._scaled(frame, self.layout.size)
        return picture if self.layout.turn is None else picture.transpose(self.layout.turn)

    def _scaled(self, frame: av.video.frame.VideoFrame, size: tuple[int, int]) -> Image.Image:
        with self._reading():
            # Older PyAV releases leave to_image unannotated.
            to_image = cast(Callable[[], Image.Image], self._rgb(frame, size).to_image)
            return to_image()

    def _rgb(self, frame: av.video.frame.VideoFrame, size: tuple[int, int]) -> av.video.frame.VideoFrame:
        width, height = size
        shrinking = width < frame.width or height < frame.height
        with self._reading():
            return frame.reformat(width=width, height=height, format="rgb24",
                                  interpolation=_interpolation(self.resample, shrinking))  # fmt: skip

    def _moment(self, frame: av.video.frame.VideoFrame, time: float, ends: float, start: float, last: bool) -> Moment:
        at = max(0.0, time - start)

        def image(fitting: Fitting) -> Image.Image:
            return self._scaled(frame, upright_size(fitting.size, self.layout.turn))

        return Moment(at, max(0.0, ends - start - at), last, image, lambda fitting: self._pixels(frame, fitting))

    def _pixels(self, frame: av.video.frame.VideoFrame, fitting: Fitting) -> Pixels:
        # What the fitting would make of _scaled()'s picture, made here: the
        # frame needs no resize and no colour profile, only its turn.
        import numpy as np

        turn = self.layout.turn
        with self._reading():
            rows = self._rgb(frame, upright_size(fitting.size, turn)).to_ndarray()
        upright = rows if turn is None else np.rot90(rows, _QUARTER_TURNS[turn])
        return Pixels(upright.tobytes(), upright.shape[1], upright.shape[0], 3)
