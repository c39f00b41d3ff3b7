"""The examples in a real terminal: tmux runs them in a detached window of a
fixed size, and the pane's cells are read back with their colours."""

import itertools
import os
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest
from PIL import Image

from terminal_cells import EXAMPLES, PICTURE, expected_lines, picture_lines

FINISH_SECONDS = 60


def _install_tmux():
    if shutil.which("apt-get") is None or os.geteuid() != 0:
        pytest.skip("tmux is not installed, and installing it needs apt-get run as root")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for command in (["apt-get", "update"], ["apt-get", "install", "-y", "--no-install-recommends", "tmux"]):
        result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=600)
        if result.returncode != 0:
            pytest.skip(f"tmux is not installed and `{' '.join(command)}` failed: {result.stderr.strip()[-300:]}")
    path = shutil.which("tmux")
    if path is None:
        pytest.skip("apt-get reported tmux installed, but it is not on PATH")
    return path


@pytest.fixture(scope="session")
def tmux_path():
    return shutil.which("tmux") or _install_tmux()


@pytest.fixture(scope="session")
def terminal(tmux_path, tmp_path_factory):
    """Runs a command in a fresh tmux window and returns the pane with colours."""
    socket = f"zorvane-test-{os.getpid()}"
    runs = itertools.count()
    # The server's environment is the pane's: no colour opt-outs, no nesting.
    server_env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "NO_COLOR", "FORCE_COLOR")}

    def tmux(*arguments):
        result = subprocess.run(
            [tmux_path, "-L", socket, "-f", os.devnull, *arguments],
            capture_output=True, text=True, env=server_env, timeout=30,
        )
        assert result.returncode == 0, f"tmux {' '.join(arguments)}: {result.stderr}"
        return result.stdout

    def run(argv, columns, lines):
        session = f"picture{next(runs)}"
        status = tmp_path_factory.mktemp("tmux") / "status"
        # Rich chooses truecolor from COLORTERM; the shell then stays, so the
        # pane keeps its contents and nothing is added below them.
        script = (
            f"env TERM=tmux-256color COLORTERM=truecolor {shlex.join(argv)}; "
            f"echo $? > {shlex.quote(str(status))}; exec sleep {FINISH_SECONDS * 2}"
        )
        tmux("new-session", "-d", "-x", str(columns), "-y", str(lines), "-s", session, "sh", "-c", script)
        deadline = time.monotonic() + FINISH_SECONDS
        while not (status.exists() and status.read_text().strip()):
            assert time.monotonic() < deadline, "the command did not finish:\n" + tmux("capture-pane", "-p", "-t", session)
            time.sleep(0.1)
        pane = tmux("capture-pane", "-e", "-p", "-t", session)
        assert status.read_text().strip() == "0", pane
        # The session stays until the server goes: killing the last one would
        # stop the server while the next run may already be connecting to it.
        return pane

    yield run
    socket_path = subprocess.run(
        [tmux_path, "-L", socket, "display-message", "-p", "#{socket_path}"],
        capture_output=True, text=True, env=server_env, timeout=30,
    ).stdout.strip()
    subprocess.run([tmux_path, "-L", socket, "kill-server"], capture_output=True, env=server_env, timeout=30)
    # tmux leaves the socket file behind.
    if socket_path:
        Path(socket_path).unlink(missing_ok=True)


@pytest.fixture(scope="module")
def demo_pane(terminal):
    return terminal([sys.executable, str(EXAMPLES / "demo.py")], columns=100, lines=50)


def test_demo_draws_the_bundled_picture_with_its_exact_colours(demo_pane):
    shown = picture_lines(demo_pane)
    picture = Image.open(PICTURE)
    assert [len(line) for line in shown] == [picture.width] * (picture.height // 2)
    assert shown == expected_lines(picture)
    assert "landscape.png" in demo_pane


@pytest.mark.parametrize(
    "line, column, lower, upper",
    [
        (6, 60, (255, 214, 64), (255, 214, 64)),  # inside the sun
        (15, 70, (86, 160, 64), (250, 170, 110)),  # meadow under the last sky row
        (0, 0, (32, 42, 93), (24, 38, 92)),  # the top two sky rows
        (18, 20, (110, 66, 40), (110, 66, 40)),  # the door
    ],
)
def test_known_places_of_the_demo_picture(demo_pane, line, column, lower, upper):
    assert picture_lines(demo_pane)[line][column] == (lower, upper)


@pytest.mark.parametrize(
    "argv, columns, expected_size",
    [
        # Narrower than the picture: both shrink it to the window, keeping its shape.
        ([EXAMPLES / "demo.py"], 40, (40, 12)),
        ([EXAMPLES / "show.py", PICTURE], 40, (40, 12)),
        # show.py fills a wider window; --width overrides the window.
        ([EXAMPLES / "show.py", PICTURE], 120, (120, 36)),
        ([EXAMPLES / "show.py", "--width", "30", PICTURE], 120, (30, 9)),
    ],
)
def test_pictures_fit_the_window(terminal, argv, columns, expected_size):
    shown = picture_lines(terminal([sys.executable, *map(str, argv)], columns=columns, lines=60))
    width, height = expected_size
    assert [len(line) for line in shown] == [width] * height
    # Every cell carries a 24-bit colour in both halves.
    assert all(fg and bg and len(fg) == len(bg) == 3 for line in shown for fg, bg in line)
