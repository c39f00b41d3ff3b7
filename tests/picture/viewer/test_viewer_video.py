"""zorvane-show playing videos (clips made here by video_clips.py): in
place at the clip's pace, from a start time, at a speed, never torn and
writing only what changed; and without PyAV, one line saying what to
install."""

import os
import shlex
import subprocess
import sys
import time

import pytest

from emulated_terminal import BEGIN_SYNCHRONIZED, END_SYNCHRONIZED, run_on_terminal
from terminal_cells import picture_lines
from test_viewer import show, viewer_command
from test_viewer_signals import wait_for_frames
from test_viewer_terminal import VIEWER
from video_clips import BACKGROUNDS, BOX, background, box_left, make_clip

pytest.importorskip("av")

#: How far a drawn colour may be from the clip's: lossy coding, and the scaler's blending at edges.
CLOSE = 24


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    folder = tmp_path_factory.mktemp("clips")
    return {
        "moving": make_clip(folder / "moving.mp4", (320, 240), seconds=3),
        "second": make_clip(folder / "second.mkv", (160, 120), seconds=1),
        "turned": make_clip(folder / "turned.mp4", (160, 120), seconds=1, rotation=90),
        "filmed upright": make_clip(folder / "filmed upright.mp4", (160, 120), seconds=1, rotation=-90),
    }


def close(colour, expected):
    return colour is not None and all(abs(a - b) <= CLOSE for a, b in zip(colour, expected))


def shown_frame(lines):
    """What a drawn frame of a clip shows: its background colour (the
    most common), and the columns where the box shows in its middle line."""
    cells = [cell for line in lines for cell in line]
    colours = {}
    for lower, upper in cells:
        colours[lower] = colours.get(lower, 0) + 1
    ground = max(colours, key=colours.get)
    middle = lines[len(lines) // 2]
    box = [column for column, (lower, upper) in enumerate(middle) if close(lower, BOX) and close(upper, BOX)]
    return ground, box


def assert_shows(lines, seconds, frame, frames, width):
    """`lines` show frame `frame` of `frames` of a clip, `seconds` into it,
    drawn `width` cells wide: the second's background, and the box where it is."""
    ground, box = shown_frame(lines)
    assert close(ground, background(seconds)), (ground, background(seconds))
    left = box_left(frame, frames, 320) * width / 320
    assert box and abs(box[0] - left) <= 1.5 and len(box) >= width // 8 - 2, (box, left)


@pytest.mark.parametrize(
    "start, seconds, frame",
    [("0", 0, 0), ("1.5", 1.5, 45), ("0:02.5", 2.5, 75)],
)
def test_still_shows_the_frame_at_the_start_time(clips, start, seconds, frame):
    result = show("--still", "--start", start, "--width", 64, clips["moving"])
    assert result.returncode == 0 and result.stderr == b""
    lines = picture_lines(result.stdout.decode())
    assert [len(line) for line in lines] == [64] * 24
    assert_shows(lines, seconds, frame, 90, 64)


def test_frames_into_a_pipe_are_each_written_whole_and_the_last_asked_for_shows_last(clips):
    result = show("--frames", 20, "--width", 64, clips["moving"])
    assert result.returncode == 0 and result.stderr == b""
    output = result.stdout.decode()
    assert output.count("\x1b[24F") == 19
    assert_shows(picture_lines(output.rsplit("\x1b[24F", 1)[-1]), 0.6, 19, 90, 64)


@pytest.mark.parametrize(
    "arguments, frames, seconds",
    [
        # A second of 30 frames, the last at 0.97 s, at its pace.
        (["--loop", "1"], 30, (0.8, 2.5)),
        (["--loop", "2"], 60, (1.8, 3.5)),
        (["--loop", "1", "--speed", "2"], 30, (0.33, 1.5)),
        (["--speed", "10fps", "--frames", "8"], 8, (0.55, 2)),
        (["--loop", "1", "--speed", "max"], 30, (-1, 0.8)),
    ],
    ids=["once", "twice", "twice as fast", "10 fps", "as fast as it can"],
)
@pytest.mark.timing
def test_a_video_into_a_pipe_plays_at_its_pace_or_the_speed_asked(clips, arguments, frames, seconds):
    started = time.monotonic()
    # Started before the clock: the viewer's start-up (a fraction of a
    # second) is not the play's.
    result = show("--loop", 1, "--frames", 1, "--speed", "max", clips["second"])
    startup = time.monotonic() - started
    started = time.monotonic()
    result = show("--width", 16, *arguments, clips["second"])
    elapsed = time.monotonic() - started - startup
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout.count(b"\x1b[6F") == frames - 1
    assert seconds[0] <= elapsed < seconds[1], elapsed


@pytest.mark.parametrize(
    "clip, box_lines",
    # The first frame's box is at its left edge: a quarter turn counterclockwise
    # (+90) takes it to the bottom, clockwise (-90, a phone held upright) to the top.
    [("turned", range(8, 10)), ("filmed upright", range(0, 2))],
)
def test_a_video_turned_by_its_display_matrix_is_shown_upright(clips, clip, box_lines):
    result = show("--still", "--height", 10, clips[clip])
    assert result.returncode == 0, result.stderr
    lines = picture_lines(result.stdout.decode())
    # Stored 160x120, shown 120x160: 15 cells by 10 lines.
    assert [len(line) for line in lines] == [15] * 10
    with_box = [number for number, line in enumerate(lines) if any(close(upper, BOX) for _, upper in line)]
    assert with_box and set(with_box) <= set(box_lines), with_box


def test_a_video_on_stdin(clips):
    result = show("--still", "--width", 32, "-", stdin=clips["moving"].read_bytes())
    assert result.returncode == 0, result.stderr
    assert_shows(picture_lines(result.stdout.decode()), 0, 0, 90, 32)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda path: path.write_bytes(b"\x00\x00\x00\x18ftypisom" + bytes(500)),
         "cannot read the video (Invalid data found when processing input)"),
        (lambda path: path.write_bytes(b"not a video at all"), "not a picture Pillow can read"),
    ],
    ids=["an MP4 with nothing in it", "a name that says video"],
)  # fmt: skip
def test_a_broken_video_exits_1_with_one_line(tmp_path, make, message):
    path = tmp_path / "broken.mp4"
    make(path)
    result = show(path)
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() in (f"zorvane-show: {path}: {message}\n",
                                      f"zorvane-show: {path}: cannot read the video (Invalid data found when "
                                      "processing input)\n")  # fmt: skip


def test_a_start_after_the_end_exits_1_with_one_line(clips):
    result = show("--start", "1:30", clips["moving"])
    assert (result.returncode, result.stdout) == (1, b"")
    assert result.stderr.decode() == f"zorvane-show: {clips['moving']}: nothing to show from 1:30 on: it lasts 0:03\n"


def test_a_grid_shows_a_videos_first_frame(clips):
    result = show("--grid", 2, clips["moving"], clips["second"], columns=81)
    assert result.returncode == 0, result.stderr
    lines = picture_lines(result.stdout.decode())
    # Boxes of 40 columns: each clip 40 cells wide, 15 lines tall.
    assert [len(line) for line in lines] == [80] * 15
    assert_shows([line[:40] for line in lines], 0, 0, 90, 40)
    assert_shows([line[40:] for line in lines], 0, 0, 30, 40)


@pytest.mark.parametrize("arguments", [[], ["--grid", "2"]])
def test_without_pyav_a_video_says_which_extra_to_install_in_one_line(clips, arguments):
    # PyAV made impossible to import, as where the extra is not installed.
    script = "import sys; sys.modules['av'] = None; from zorvane_picture.viewer.main import main; sys.exit(main())"
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
    result = subprocess.run([sys.executable, "-c", script, *arguments, str(clips["moving"])], capture_output=True,
                            text=True, env=env, timeout=60)  # fmt: skip
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (f"zorvane-show: {clips['moving']}: a video; playing videos needs the video extra: "
                             "pip install 'zorvane[video]'\n")  # fmt: skip


def synchronized_updates(chunks):
    """The output's synchronized updates, each whole."""
    output = b"".join(data for _, data in chunks)
    start = output.index(BEGIN_SYNCHRONIZED)
    updates = output[start:].split(END_SYNCHRONIZED)
    assert updates[-1].strip(b"\r\n").replace(b"\x1b[0m", b"").replace(b"\x1b[?25h", b"") == b"", updates[-1]
    return [update + END_SYNCHRONIZED for update in updates[:-1]]


@pytest.fixture(scope="module")
def played_on_a_terminal(clips):
    """The 3-second clip played on an emulated terminal of 80x25: the exit
    status, the terminal, and each synchronized update written."""
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES", "NO_COLOR", "FORCE_COLOR")}
    env.update(TERM="xterm-256color", COLORTERM="truecolor")
    status, terminal, chunks = run_on_terminal([*viewer_command(), str(clips["moving"])], 80, 25, env)
    yield status, terminal, synchronized_updates(chunks), chunks
    terminal.close()


def test_on_a_terminal_every_frame_is_one_update_and_shows_a_whole_frame(played_on_a_terminal):
    status, terminal, updates, _ = played_on_a_terminal
    assert status == 0
    # About a frame every 30th of a second for 3 seconds; on a loaded
    # machine some may be skipped, never more than a few.
    assert 60 <= len(updates) <= 90
    # The screen after each update (pyte replays them): a whole frame, one
    # background all round and the box in one piece, moving right.
    lefts = []
    terminal.screen.reset()
    for update in updates:
        assert update.startswith(BEGIN_SYNCHRONIZED) and update.count(BEGIN_SYNCHRONIZED) == 1
        terminal.stream.feed(update)
        rows = terminal.cells(24, 80)
        lines = [[(tuple(int(cell[1][i : i + 2], 16) for i in (0, 2, 4)),) * 2 for cell in row if cell[0] == "\u2584"]
                 for row in rows]  # fmt: skip
        assert [len(line) for line in lines] == [64] * 24
        ground, box = shown_frame(lines)
        assert ground in {tuple(colour) for colour in BACKGROUNDS} or any(close(ground, c) for c in BACKGROUNDS)
        assert box == list(range(box[0], box[0] + len(box))), box
        assert all(close(lower, ground) for line in lines[:6] for lower, _ in line)
        lefts.append(box[0])
    assert lefts == sorted(lefts) and lefts[-1] > 50


def test_frames_after_the_first_write_less_than_half_a_whole_frame(played_on_a_terminal):
    _, _, updates, _ = played_on_a_terminal
    whole = len(updates[0])
    later = [len(update) for update in updates[1:]]
    assert sum(later) / len(later) < whole / 2, (whole, sum(later) / len(later))


def test_on_a_terminal_the_frames_keep_to_the_clock(played_on_a_terminal):
    _, _, _, chunks = played_on_a_terminal
    ends = []
    for moment, data in chunks:
        ends += [moment] * data.count(END_SYNCHRONIZED)
    # Three seconds from the first frame to the last (drawn at 2.97 s), give
    # or take a frame's time and the machine's load.
    assert 2.9 <= ends[-1] - ends[0] <= 3.2, ends[-1] - ends[0]


def test_ctrl_c_while_a_video_plays_leaves_the_terminal_clean_and_ctrl_z_fg_plays_on(terminal, clips):
    shell = terminal.shell(80, 25)
    job = shell.run(shlex.join([*VIEWER, "--loop", str(clips["moving"])]))
    wait_for_frames(shell, 24)
    shell.send_keys("C-z")
    assert job.wait() == 148
    resumed = shell.run("fg")
    wait_for_frames(shell, 24)
    shell.send_keys("C-c")
    assert resumed.wait() == 130
    assert shell.cursor_visible()
