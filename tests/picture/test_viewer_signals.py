"""zorvane-show leaves a real terminal (tmux) as it found it: after Ctrl-Z,
fg, Ctrl-C, Ctrl-\\, SIGHUP and SIGTERM, in the middle of a large picture,
and while animations play in a window too small for them or being resized."""

import os
import shlex
import signal
import sys
import textwrap
import time

import pytest

from picture_cases import photo
from terminal_cells import ANIMATION, picture_lines, read_cells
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
        import zorvane_picture.playback as playback
        from zorvane_picture.viewer import main

        made = playback.frame_at
        calls = 0

        def frame_at(*arguments):
            global calls
            calls += 1
            if calls == 5:
                subprocess.run([*shlex.split(sys.argv[1]), "-t", os.environ["TMUX_PANE"]], check=True)
                time.sleep(0.3)  # SIGWINCH arrives meanwhile
            return made(*arguments)

        playback.frame_at = frame_at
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
