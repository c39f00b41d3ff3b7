"""The player's clock, on a clock of the test's own: frames drawn at their
times, frames that would come late skipped (never drawn late), no drift
over rounds, a stop not made up for, and the speeds."""

import os

import pytest
from PIL import Image

from zorvane_picture.motion.frames import Moment
from zorvane_picture.motion.pace import MAX_CATCH_UP, Clock, Schedule, Speed
from zorvane_picture.motion.frames import Rounds
from zorvane_picture.motion.playback import Player
from zorvane_picture.terminal import Terminal

FRAME = Image.new("RGB", (1, 2))


class ManualClock(Clock):
    """Time that passes only when slept, or when the test says."""

    def __init__(self):
        self.time = 100.0
        self.sleeps = 0
        super().__init__(now=lambda: self.time, sleep=self.sleep)

    def sleep(self, seconds):
        self.sleeps += 1
        self.time += seconds


class Frames:
    """A source of frames of the given lengths; each decoded on the test clock."""

    def __init__(self, lengths):
        self.lengths = lengths
        self.layout = None

    def moments(self):
        at = 0.0
        for index, seconds in enumerate(self.lengths):
            yield Moment(at, seconds, index == len(self.lengths) - 1, lambda fitting, index=index: index)
            at += seconds


class RecordingScreen:
    """Takes `encoding` seconds of the test clock to encode a frame, and
    records which frame was drawn when (in seconds since the first)."""

    def __init__(self, clock, terminal, encoding=0.0, on_draw=None):
        self.clock, self.terminal, self.encoding, self.on_draw = clock, terminal, encoding, on_draw
        self.drawn = []
        self.encoded = 0

    def encode(self, fitting, frame):
        self.encoded += 1
        self.clock.time += self.encoding
        return str(frame).encode()

    def draw(self, data, afresh):
        self.terminal.resumed = False  # drawn where the cursor is, as screens do
        self.drawn.append((int(data), self.clock.time))
        if self.on_draw:
            self.on_draw(len(self.drawn))


@pytest.fixture
def terminal():
    main, other = os.openpty()
    yield Terminal(other)
    os.close(main)
    os.close(other)


def play(terminal, lengths, rounds=Rounds(), speed=Speed(), encoding=0.0, on_draw=None):
    clock = ManualClock()
    screen = RecordingScreen(clock, terminal, encoding, on_draw)
    player = Player(terminal, Frames(lengths), lambda: None, screen, speed, clock)
    player.play(rounds)
    first = screen.drawn[0][1]
    return [(index, round(time - first, 6)) for index, time in screen.drawn], player, screen, clock


def test_each_frame_is_drawn_at_its_time_and_the_last_is_not_waited_out(terminal):
    drawn, player, _, clock = play(terminal, [0.1, 0.2, 0.05, 0.3], encoding=0.01)
    assert drawn == [(0, 0), (1, 0.1), (2, 0.3), (3, 0.35)]
    assert player.skipped == 0


def test_frames_that_would_be_drawn_late_are_skipped_and_the_play_keeps_to_the_clock(terminal):
    # Each frame takes 2.5 frames' time to encode: only some can be shown,
    # each within its own time, and the last is shown whatever it costs.
    # (Times in eighths of a second add up exactly.)
    drawn, player, _, _ = play(terminal, [0.125] * 30, encoding=0.3125)
    assert player.skipped > 15 and player.drawn + player.skipped == 30
    for index, time in drawn[:-1]:
        assert index * 0.125 <= time < (index + 1) * 0.125, drawn
    assert drawn[-1][0] == 29
    # No drift: the last frame comes no later than its time and an encoding.
    assert drawn[-1][1] <= 29 * 0.125 + 0.3125


def test_rounds_follow_each_other_on_the_clock_and_replay_the_frames_encoded_once(terminal):
    drawn, player, screen, _ = play(terminal, [0.1] * 5, rounds=Rounds(loops=3), encoding=0.02)
    assert [index for index, _ in drawn] == list(range(5)) * 3
    assert [time for _, time in drawn] == [round(0.1 * n, 6) for n in range(15)]
    assert screen.encoded == 5


def test_a_stop_is_not_made_up_for_by_skipping(terminal):
    clock_holder = {}

    def stopped_after_the_fifth(count):
        if count == 5:
            clock_holder["clock"].time += 30  # stopped with Ctrl-Z for half a minute, then fg
            terminal.resumed = True

    clock = ManualClock()
    clock_holder["clock"] = clock
    screen = RecordingScreen(clock, terminal, 0.01, stopped_after_the_fifth)
    player = Player(terminal, Frames([0.1] * 10), lambda: None, screen, Speed(), clock)
    player.play(Rounds())
    assert player.skipped == 0 and [index for index, _ in screen.drawn] == list(range(10))
    times = [time - screen.drawn[5][1] for _, time in screen.drawn[5:]]
    assert times == pytest.approx([0, 0.1, 0.2, 0.3, 0.4])


@pytest.mark.parametrize(
    "speed, times",
    [
        (Speed(factor=2), [0, 0.05, 0.15, 0.175]),
        (Speed(factor=None, fps=20), [0, 0.05, 0.1, 0.15]),
    ],
    ids=["twice as fast", "20 fps"],
)
def test_a_speed_changes_the_frames_times(terminal, speed, times):
    drawn, _, _, _ = play(terminal, [0.1, 0.2, 0.05, 0.3], speed=speed)
    assert [time for _, time in drawn] == pytest.approx(times)


def test_at_full_speed_every_frame_is_drawn_as_soon_as_it_is_ready(terminal):
    drawn, player, _, clock = play(terminal, [0.5] * 20, speed=Speed.parse("max"), encoding=0.01)
    assert [index for index, _ in drawn] == list(range(20))
    assert drawn[-1][1] == pytest.approx(19 * 0.01)
    assert clock.sleeps == 0 and player.skipped == 0


def test_into_a_file_every_frame_is_written_however_late(tmp_path):
    with open(tmp_path / "frames", "wb") as file:
        drawn, player, _, _ = play(Terminal(file.fileno()), [0.1] * 10, encoding=0.25)
    assert [index for index, _ in drawn] == list(range(10))


@pytest.mark.parametrize(
    "text, speed",
    [("2", Speed(2.0)), ("0.5", Speed(0.5)), ("24fps", Speed(None, 24.0)), (" 12.5 FPS ", Speed(None, 12.5)),
     ("max", Speed(None, None))],
)  # fmt: skip
def test_speeds_are_read_as_chafa_writes_them(text, speed):
    assert Speed.parse(text) == speed


@pytest.mark.parametrize("text", ["0", "-1", "fast", "2x", "fps", "1e9", "nan"])
def test_a_speed_that_is_none_is_refused(text):
    with pytest.raises(ValueError, match="not a speed"):
        Speed.parse(text)


@pytest.mark.parametrize(
    "speed, lengths, rounds, expected",
    [
        # The file's own times, each round after the one before.
        (Speed(), [0.1, 0.2], 2, [(0.0, 0.1), (0.1, 0.3), (0.3, 0.4), (0.4, 0.6)]),
        # Twice as fast: every time halved, the rounds still end to end.
        (Speed(factor=2.0), [0.1, 0.3], 2, [(0.0, 0.05), (0.05, 0.2), (0.2, 0.25), (0.25, 0.4)]),
        # A rate: the file's times do not count.
        (Speed(factor=None, fps=10.0), [0.5, 0.01, 1.0], 1, [(0.0, 0.1), (0.1, 0.2), (0.2, 0.3)]),
        # As fast as they can be drawn: all due at once, rounds included.
        (Speed(factor=None), [0.1, 0.2], 2, [(0.0, 0.0)] * 4),
    ],
)
def test_the_schedule_places_each_frame_of_each_round(speed, lengths, rounds, expected):
    schedule = Schedule(speed, ManualClock())
    schedule.from_the_start()
    placed = []
    for _ in range(rounds):
        placed += [schedule.place(index, moment) for index, moment in enumerate(Frames(lengths).moments())]
        schedule.next_round()
    assert [time for pair in placed for time in pair] == pytest.approx([time for pair in expected for time in pair])


def started_at_zero():
    """A test clock at 0 seconds of play and of time: sums stay exact."""
    clock = ManualClock()
    clock.time = clock.origin = 0.0
    return clock


@pytest.mark.parametrize(
    "elapsed, ends, work, late",
    [(0.0, 0.5, 0.0, False), (0.5, 0.5, 0.0, True), (0.25, 0.5, 0.125, False), (0.25, 0.5, 0.25, True)],
)
def test_a_frame_is_late_once_it_would_be_drawn_after_its_time(elapsed, ends, work, late):
    clock = started_at_zero()
    schedule = Schedule(Speed(), clock)
    clock.time = elapsed
    assert schedule.is_late(ends, work) is late


@pytest.mark.parametrize("skipping_for, may", [(0.0, True), (MAX_CATCH_UP / 2, True), (MAX_CATCH_UP, False)])
def test_late_frames_are_skipped_for_a_bounded_time(skipping_for, may):
    clock = started_at_zero()
    schedule = Schedule(Speed(), clock)
    since = clock.elapsed()
    clock.time += skipping_for
    assert schedule.may_catch_up(since) is may
