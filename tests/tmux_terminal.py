"""Commands in a real terminal: a private tmux server runs each one in a
detached window of a fixed size, and the window is read back with colours."""

import itertools
import os
import shlex
import shutil
import subprocess
import time
from pathlib import Path

import pytest

FINISH_SECONDS = 60


INSTALL_SYSTEM_PACKAGES = Path(__file__).resolve().parent.parent / "scripts" / "install-system-packages"


def install_tmux():
    """Installs tmux the way every system package of the project is installed;
    skips the test where that is impossible (no apt-get, no root) or fails."""
    result = subprocess.run([str(INSTALL_SYSTEM_PACKAGES), "tmux"], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        pytest.skip(f"tmux is not installed and could not be installed: {result.stderr.strip()[-300:]}")
    path = shutil.which("tmux")
    if path is None:
        pytest.skip("tmux was installed, but it is not on PATH")
    return path


class Window:
    """A command running in its own tmux window."""

    def __init__(self, server, name, status):
        self._server, self.name, self._status = server, name, status

    def capture(self):
        """The window's text with its colours as SGR sequences."""
        return self._server.tmux("capture-pane", "-e", "-p", "-t", self.name)

    def send_keys(self, *keys):
        self._server.tmux("send-keys", "-t", self.name, *keys)

    def cursor_visible(self):
        return self._server.tmux("display-message", "-p", "-t", self.name, "#{cursor_flag}").strip() == "1"

    def finished(self):
        return self._status.exists() and bool(self._status.read_text().strip())

    def wait(self, seconds=FINISH_SECONDS):
        """The command's exit status, once it has ended."""
        deadline = time.monotonic() + seconds
        while not self.finished():
            assert time.monotonic() < deadline, "the command did not finish:\n" + self._server.tmux(
                "capture-pane", "-p", "-t", self.name
            )
            time.sleep(0.05)
        return int(self._status.read_text())


class Terminal:
    """A private tmux server. Calling it runs a command to its end and returns
    the window's contents; start() leaves it running."""

    def __init__(self, tmux_path, directory):
        self._tmux_path, self._directory = tmux_path, directory
        self._socket = f"zorvane-test-{os.getpid()}"
        self._runs = itertools.count()
        # The server's environment is the windows': no colour opt-outs, no nesting.
        self._env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "NO_COLOR", "FORCE_COLOR")}

    def tmux(self, *arguments):
        result = subprocess.run(
            [self._tmux_path, "-L", self._socket, "-f", os.devnull, *arguments],
            capture_output=True, text=True, env=self._env, timeout=30,
        )
        assert result.returncode == 0, f"tmux {' '.join(arguments)}: {result.stderr}"
        return result.stdout

    # What the window's programs learn of its colours: COLORTERM says
    # truecolor; without it, TERM says 256 or 16 colours.
    COLOUR_ENVIRONMENTS = {
        "truecolor": "env TERM=tmux-256color COLORTERM=truecolor",
        "256": "env -u COLORTERM TERM=tmux-256color",
        "16": "env -u COLORTERM TERM=xterm",
    }

    def start(self, argv, columns, lines, colours="truecolor"):
        run = next(self._runs)
        name = f"picture{run}"
        status = self._directory / f"status{run}"
        # Rich and the viewer choose truecolor from COLORTERM; the shell then
        # stays, so the window keeps its contents and nothing is added below them.
        # Ctrl-C reaches the whole foreground group: the shell's trap (a handler,
        # which the command does not inherit, unlike an ignored signal) keeps it
        # alive to record the command's status.
        script = (
            f"trap : INT; {self.COLOUR_ENVIRONMENTS[colours]} {shlex.join(map(str, argv))}; "
            f"echo $? > {shlex.quote(str(status))}; exec sleep {FINISH_SECONDS * 2}"
        )
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(lines), "-s", name, "sh", "-c", script)
        return Window(self, name, status)

    def __call__(self, argv, columns, lines, colours="truecolor"):
        window = self.start(argv, columns, lines, colours)
        status = window.wait()
        pane = window.capture()
        assert status == 0, pane
        # The session stays until the server goes: killing the last one would
        # stop the server while the next run may already be connecting to it.
        return pane

    def close(self):
        socket_path = subprocess.run(
            [self._tmux_path, "-L", self._socket, "display-message", "-p", "#{socket_path}"],
            capture_output=True, text=True, env=self._env, timeout=30,
        ).stdout.strip()
        subprocess.run([self._tmux_path, "-L", self._socket, "kill-server"], capture_output=True, env=self._env, timeout=30)
        # tmux leaves the socket file behind.
        if socket_path:
            Path(socket_path).unlink(missing_ok=True)
