"""zorvane-show leaves a real terminal (tmux) as it found it: after Ctrl-Z,
fg, Ctrl-C, Ctrl-\\, SIGHUP and SIGTERM, in the middle of a large picture,
and while animations play in a window too small for them or being resized."""

import os
import shlex
import signal
import sys
import textwrap
import time

import numpy as np
import pytest
from PIL import Image

from picture_cases import photo
from terminal_cells import ANIMATION, LOWER_HALF_BLOCK, picture_lines, read_cells
from test_viewer_terminal import VIEWER

PLAY = shlex.join([*VIEWER, "--loop", str(ANIMATION)])


def wait_until(condition, seconds=20, step=0.05):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "gave up waiting"
        time.sleep(step)


def frame(window, lines):
    """The last `lines` picture lines in the window, once that many show."""
    shown = picture_lines(window.capture())
    return tuple(map(tuple, shown[-lines:])) if len(shown) >= lines else None


def wait_for_frames(window, lines, count=2):
    """Waits until `count` different frames of `lines` lines have shown with
    the cursor hidden: the animation plays."""
    seen = set()

    def advanced():
        shown = frame(window, lines)
        if shown is not None and not window.cursor_visible():
            seen.add(shown)
        return len(seen) >= count

    wait_until(advanced)


def assert_plain(window, text):
    """`text` printed after the viewer ended starts a line of its own and
    shows in the terminal's own colours."""
    rows = [cells for cells in read_cells(window.capture()) if "".join(c for c, _, _ in cells).startswith(text)]
    assert rows, window.capture()
    assert all(fg is None and bg is None for _, fg, bg in rows[-1]), rows[-1]


def test_ctrl_z_gives_the_shell_a_clean_terminal_and_fg_plays_on(terminal):
    shell = terminal.shell(80, 25)
    job = shell.run(PLAY)
    wait_for_frames(shell, 24)
    shell.send_keys("C-z")
    assert job.wait() == 128 + signal.SIGTSTP
    wait_until(lambda: shell.capture().rstrip().endswith("$"))
    assert shell.cursor_visible()
    resumed = shell.run("fg")
    wait_for_frames(shell, 24)
    shell.send_keys("C-c")
    assert resumed.wait() == 130
    assert shell.cursor_visible()
    shell.run("echo after").wait()
    assert_plain(shell, "after")


@pytest.mark.parametrize(
    "end",
    [
        "C-\\",  # Ctrl-\: SIGQUIT
        signal.SIGHUP,
        signal.SIGTERM,
    ],
    ids=["SIGQUIT", "SIGHUP", "SIGTERM"],
)
def test_signals_that_end_the_viewer_leave_the_terminal_clean(terminal, end):
    shell = terminal.shell(80, 25)
    job = shell.run(PLAY)
    wait_for_frames(shell, 24)
    if isinstance(end, str):
        shell.send_keys(end)
        signum = signal.SIGQUIT
    else:
        os.kill(shell.command_pid(), end)
        signum = end
    assert job.wait() == 128 + signum
    assert shell.cursor_visible()
    shell.run("echo after").wait()
    assert_plain(shell, "after")


def test_ctrl_c_in_the_middle_of_a_large_picture_leaves_the_terminal_reset(terminal, tmp_path):
    # Every cell a colour of its own: some 36 MB of escape sequences, which
    # the terminal takes seconds to read.
    path = tmp_path / "photo.png"
    photo(1000, 1800).save(path)
    shell = terminal.shell(80, 25)
    job = shell.run(shlex.join([*VIEWER, "--width", "1000", "--height", "900", str(path)]))
    wait_until(lambda: picture_lines(shell.capture()), step=0.01)
    shell.send_keys("C-c")
    assert job.wait() == 130
    assert shell.cursor_visible()
    shell.run("echo after").wait()
    assert_plain(shell, "after")
    # The prompt came on a line of its own too.
    assert_plain(shell, "$ echo after")


def history_while_playing(window, seconds=1.0):
    """The window's scrollback, sampled while the animation plays."""
    sizes = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sizes.append(window.history_size())
        time.sleep(0.05)
    return sizes


@pytest.mark.parametrize(
    "arguments, window_size, frame_size",
    [
        # Taller than the window: fitted to its height.
        (["--height", "100"], (80, 20), (63, 19)),
        # Fitted to the height, still wider than the window: to its width.
        (["--height", "100"], (120, 40), (120, 36)),
        (["--width", "130"], (120, 40), (120, 36)),
    ],
    ids=["taller", "wider once fitted to the height", "wider as asked"],
)
def test_an_animation_too_large_for_the_window_plays_in_place(terminal, arguments, window_size, frame_size):
    window = terminal.start([*VIEWER, "--loop", *arguments, ANIMATION], *window_size)
    width, lines = frame_size
    wait_for_frames(window, lines)
    assert max(history_while_playing(window)) == 0
    assert [len(line) for line in picture_lines(window.capture())] == [width] * lines
    window.send_keys("C-c")
    assert window.wait() == 130


def test_resizing_the_window_refits_the_animation_and_keeps_the_scrollback_small(terminal):
    window = terminal.start([*VIEWER, "--loop", ANIMATION], 120, 40)
    # At its own size in the large window; fitted to 19 lines in the small one.
    sizes = {(120, 40): (80, 24), (60, 20): (60, 18)}
    wait_for_frames(window, 24)
    resizes = [(60, 20), (120, 40), (60, 20)]
    for columns, lines in resizes:
        window.resize(columns, lines)
        width, height = sizes[columns, lines]
        wait_until(lambda: [len(line) for line in picture_lines(window.capture())] == [width] * height)
        wait_for_frames(window, height)
        # In place again: nothing more reaches the scrollback while it plays.
        history = history_while_playing(window, 0.5)
        assert min(history) == max(history), history
    # What the resizes themselves leave there: only the lines tmux pushes up
    # when the window shrinks (and takes back when it grows), never a screen
    # kept each time the viewer starts afresh.
    assert window.history_size() <= 40
    window.send_keys("C-c")
    assert window.wait() == 130


def test_a_resize_while_a_frame_is_being_made_is_not_lost(terminal):
    # The window shrinks while the viewer makes its fifth frame, for the size
    # before; that frame must not be the last word on the size.
    script = textwrap.dedent(
        """
        import os, shlex, subprocess, sys, time
        import zorvane_picture.input.animation as animation
        from zorvane_picture.viewer.main import main

        made = animation.decode_frame
        calls = 0

        def decode_frame(*arguments):
            global calls
            calls += 1
            if calls == 5:
                subprocess.run([*shlex.split(sys.argv[1]), "-t", os.environ["TMUX_PANE"]], check=True)
                time.sleep(0.3)  # SIGWINCH arrives meanwhile
            return made(*arguments)

        animation.decode_frame = decode_frame
        sys.exit(main(sys.argv[2:]))
        """
    )
    resize = shlex.join(terminal.command("resize-window", "-x", "60", "-y", "20"))
    window = terminal.start([sys.executable, "-c", script, resize, "--loop", ANIMATION], 120, 40)
    wait_until(lambda: [len(line) for line in picture_lines(window.capture())] == [60] * 18)
    history = history_while_playing(window, 0.5)
    assert min(history) == max(history), history
    window.send_keys("C-c")
    assert window.wait() == 130


@pytest.fixture(scope="module")
def noise_animation(tmp_path_factory):
    """Eight frames of noise as wide as a 200x64 window: every cell two
    colours of its own, some 450 KB of escape sequences a frame, which tmux
    takes longer to read than the frame lasts."""
    rng = np.random.default_rng(5)
    frames = [Image.fromarray(rng.integers(0, 256, (116, 200, 3), np.uint8)) for _ in range(8)]
    path = tmp_path_factory.mktemp("noise") / "noise.gif"
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=40, loop=0)
    return path


def test_ctrl_c_while_a_large_animation_plays_leaves_whole_lines_and_the_prompt_below(terminal, noise_animation):
    # The terminal is nearly always busy reading a frame when Ctrl-C comes:
    # whatever it has not read yet must still reach it whole, no echoed "^C"
    # may land inside an escape sequence, and the cursor must be below the
    # picture. Several windows at once, each interrupted after its own delay.
    shells = [terminal.shell(200, 64) for _ in range(6)]
    jobs = [shell.run(shlex.join([*VIEWER, "--loop", str(noise_animation)])) for shell in shells]
    for index, shell in enumerate(shells):
        wait_until(lambda: len(picture_lines(shell.capture())) >= 58, step=0.02)
        time.sleep(0.04 * index)
        shell.send_keys("C-c")
    for shell, job in zip(shells, jobs):
        assert job.wait() == 130
        shell.run("echo after").wait()
        time.sleep(0.1)  # for the prompt after it
        rows = ["".join(character for character, _, _ in cells).rstrip() for cells in read_cells(shell.capture())]
        drawn = [index for index, row in enumerate(rows) if LOWER_HALF_BLOCK in row]
        shown = "\n".join(rows).replace(LOWER_HALF_BLOCK, "#")
        # The whole picture, every line of it cells and nothing else: no text
        # of a broken sequence, no "^C".
        assert drawn == list(range(drawn[0], drawn[0] + 58)), shown
        assert all(set(rows[index]) == {LOWER_HALF_BLOCK} for index in drawn), shown
        # The prompt right below it, and nothing more on the screen.
        below = rows[drawn[-1] + 1 :]
        assert below[0].startswith("$ echo after;") and below[1:3] == ["after", "$"], shown
        assert not any(below[3:]), shown


@pytest.mark.parametrize("keys", [None, "C-c", "C-\\"], ids=["played", "Ctrl-C", "Ctrl-\\"])
def test_keys_typed_while_drawing_stay_off_the_picture_and_the_terminal_gets_its_modes_back(terminal, tmp_path,
                                                                                            keys):
    shell = terminal.shell(80, 25)
    before, after = tmp_path / "before", tmp_path / "after"
    shell.run(f"stty -g > {before}").wait()
    job = shell.run(PLAY if keys else shlex.join([*VIEWER, str(ANIMATION)]))
    wait_for_frames(shell, 24)
    # Echoed, the letters would land inside the picture, or inside an escape
    # sequence. Played to its end, the shell reads them; after Ctrl-C or
    # Ctrl-\ they are dropped, as the terminal drops them by default.
    shell.send_keys("-l", "qwzx")
    if keys:
        shell.send_keys(keys)
    assert job.wait() == (130 if keys == "C-c" else 128 + signal.SIGQUIT if keys else 0)
    wait_until(lambda: shell.capture().rstrip().endswith("$ qwzx" if keys is None else "$"))
    assert shell.capture().count("qwzx") == (keys is None), shell.capture()
    shell.send_keys("C-u")
    shell.run(f"stty -g > {after}").wait()
    assert after.read_text() == before.read_text()
