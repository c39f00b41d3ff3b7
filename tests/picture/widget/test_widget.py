"""PictureWidget in a Textual app, driven by Textual's pilot: a still drawn
cell by cell, an animation and a video played at their pace, refitted on a
resize, stopped while hidden and once removed."""

import asyncio
import time

import pytest
from PIL import Image
from textual import events
from textual.app import App, ComposeResult

from terminal_cells import PICTURE, expected_lines
from zorvane_picture.widget.picture_widget import PictureWidget

#: The colours of the test animation's frames, each shown 0.1 s.
COLOURS = [(200, 0, 0), (0, 200, 0), (0, 0, 200), (200, 200, 0)]
FRAME_SECONDS = 0.1


@pytest.fixture(scope="module")
def animation(tmp_path_factory):
    path = tmp_path_factory.mktemp("widget") / "colours.gif"
    frames = [Image.new("RGB", (20, 10), colour) for colour in COLOURS]
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=int(FRAME_SECONDS * 1000), loop=0)
    return path


@pytest.fixture(autouse=True)
def truecolor(monkeypatch):
    # Textual's console takes its colour system from the environment, as Rich does.
    monkeypatch.setenv("COLORTERM", "truecolor")


def run(widget, steps, size=(60, 20)):
    """Runs an app holding `widget` under the pilot, and `steps(app, pilot)` in it."""

    class PictureApp(App[None]):
        #: When each key pressed was answered.
        keys_answered: list[float] = []

        def compose(self) -> ComposeResult:
            yield widget

        def on_key(self, event: events.Key) -> None:
            self.keys_answered.append(time.monotonic())

    async def driven():
        app = PictureApp()
        async with app.run_test(size=size) as pilot:
            await pilot.pause()
            return await steps(app, pilot)

    return asyncio.run(driven())


def cells(widget):
    """Per line of the widget, each cell's (lower, upper) colours."""
    return [[(segment.style.color.triplet, segment.style.bgcolor.triplet) for segment in widget.render_line(y)
             for _ in segment.text if segment.style and segment.style.color]
            for y in range(widget.size.height)]  # fmt: skip


def colour_shown(widget):
    """The test animation's frame colour on show (every cell has it)."""
    shown = {cell for line in cells(widget) for cell in line}
    assert len(shown) == 1, shown
    [(lower, upper)] = shown
    assert lower == upper
    return tuple(lower)


async def colours_over(widget, pilot, seconds):
    """The colours shown, sampled every 10 ms for `seconds`, with the times
    each first showed."""
    seen = []
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        if not widget.size.height:
            await pilot.pause(0.01)
            continue  # not laid out yet
        colour = colour_shown(widget)
        if not seen or seen[-1][0] != colour:
            seen.append((colour, time.monotonic() - started))
        await pilot.pause(0.01)
    return seen


def test_a_still_picture_shows_every_cell_in_its_colours():
    widget = PictureWidget(PICTURE)

    async def steps(app, pilot):
        return cells(widget), widget.animated, widget.playing

    shown, animated, playing = run(widget, steps, size=(100, 30))
    picture = Image.open(PICTURE).convert("RGB")
    assert shown == [[(tuple(lower), tuple(upper)) for lower, upper in line] for line in expected_lines(picture)]
    assert not animated and not playing


@pytest.mark.timing
def test_an_animation_plays_at_its_pace_frame_after_frame_and_again(animation):
    widget = PictureWidget(animation)

    async def steps(app, pilot):
        return await colours_over(widget, pilot, 1.25)

    seen = run(widget, steps)
    colours = [colour for colour, _ in seen]
    # Each frame in turn, round after round, none skipped on an idle machine.
    first = COLOURS.index(colours[0])
    assert colours == [COLOURS[(first + n) % 4] for n in range(len(colours))]
    # A frame each 0.1 s: some 12 changes in 1.25 s.
    changes = [moment for _, moment in seen[1:]]
    assert 10 <= len(changes) <= 13, seen
    assert (changes[-1] - changes[0]) / (len(changes) - 1) == pytest.approx(FRAME_SECONDS, abs=0.015)


def test_played_once_the_last_frame_stays(animation):
    widget = PictureWidget(animation, loop=False)

    async def steps(app, pilot):
        await pilot.pause(0.6)
        return colour_shown(widget), widget.playing

    assert run(widget, steps) == (COLOURS[-1], False)


@pytest.mark.parametrize(
    "speed, decoding_seconds",
    # Every frame over before it is read: a tiny file played a thousand times
    # its pace, and frames that take longer to decode than they are shown.
    [("1000", 0.002), ("3", 0.05)],
)
def test_frames_read_slower_than_due_leave_the_app_answering(animation, monkeypatch, speed, decoding_seconds):
    from zorvane_picture.input.animation import AnimationFrames, PictureError

    # A slow decoder, that gives up after a while so that a frozen app ends.
    read_moments = AnimationFrames.moments
    gives_up = time.monotonic() + 6

    def slow_moments(frames):
        for moment in read_moments(frames):
            time.sleep(decoding_seconds)
            if time.monotonic() > gives_up:
                raise PictureError("given up")
            yield moment

    monkeypatch.setattr(AnimationFrames, "moments", slow_moments)
    widget = PictureWidget(animation, speed=speed)

    async def steps(app, pilot):
        await pilot.pause(0.2)
        pressed = time.monotonic()
        await pilot.press("x")
        seen = await colours_over(widget, pilot, 0.6)
        return pressed, app.keys_answered, seen

    started = time.monotonic()
    pressed, answered, seen = run(widget, steps)
    # The app started and the key answered at once, long before the decoder gives up.
    assert len(answered) == 1 and answered[0] - pressed < 0.3 and answered[0] - started < 3, (started, pressed, answered)
    # Late frames are still shown, a few of them, rather than none.
    assert len(seen) >= 2, seen


def test_hidden_it_stops_and_shown_again_it_plays_on(animation):
    widget = PictureWidget(animation)

    async def steps(app, pilot):
        await pilot.pause(0.15)
        colour = colour_shown(widget)
        widget.display = False
        await pilot.pause(0.05)
        playing = widget.playing
        await pilot.pause(0.5)
        widget.display = True
        seen = await colours_over(widget, pilot, 0.35)
        return colour, playing, seen

    colour, playing, seen = run(widget, steps)
    assert not playing
    # Played on from where it stopped: that frame, or the one after it, then
    # the ones after that in turn (nothing skipped for the time hidden).
    order = [COLOURS[(COLOURS.index(colour) + n) % 4] for n in range(8)]
    shown = [colour for colour, _ in seen]
    assert shown in (order[: len(shown)], order[1 : len(shown) + 1]) and len(shown) >= 3, shown


def test_removed_it_stops_for_good(animation):
    widget = PictureWidget(animation)

    async def steps(app, pilot):
        await pilot.pause(0.15)
        await widget.remove()
        await pilot.pause(0.3)
        return widget.playing, widget._timers

    playing, timers = run(widget, steps)
    assert not playing and not timers


def test_a_resize_refits_the_picture(animation):
    widget = PictureWidget(PICTURE)

    async def steps(app, pilot):
        before = [len(line) for line in cells(widget)]
        await pilot.resize_terminal(40, 30)
        await pilot.pause(0.1)
        return before, [len(line) for line in cells(widget)]

    before, after = run(widget, steps, size=(100, 30))
    # At its own size, 80x24; then within 40 columns: 40x12.
    assert before == [80] * 24 and after == [40] * 12


def test_a_video_plays_in_the_widget(tmp_path):
    pytest.importorskip("av")
    from video_clips import make_clip

    clip = make_clip(tmp_path / "clip.mp4", (160, 120), seconds=1)
    widget = PictureWidget(clip, width=32, loop=False)

    def box_column(shown):
        middle = shown[len(shown) // 2]
        return next(column for column, (lower, _) in enumerate(middle) if min(lower) > 220)  # the white box

    async def steps(app, pilot):
        columns = []
        for _ in range(6):
            columns.append(box_column(cells(widget)))
            await pilot.pause(0.2)
        return columns, widget.playing

    columns, playing = run(widget, steps)
    # The box crosses from left to right in a second (seen at several places
    # on the way, however late the first look), and stays at the end.
    assert columns == sorted(columns) and len(set(columns)) >= 2 and columns[-1] >= 26, columns
    assert not playing
