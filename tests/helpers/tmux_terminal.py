"""Commands in a real terminal: a private tmux server runs each one in a
detached window of a fixed size, and the window is read back with colours.
A window may instead hold an interactive shell, for job control (Ctrl-Z,
fg) and for what the shell prints after a command."""

import itertools
import os
import shlex
import shutil
import subprocess
import time
from pathlib import Path

import pytest

FINISH_SECONDS = 60


def tmux_path():
    """Where tmux is; the test is skipped where it is not installed (make
    test installs it: scripts/install-system-packages tmux)."""
    path = shutil.which("tmux")
    if path is None:
        pytest.skip("tmux is not installed: make test installs it (scripts/install-system-packages tmux)")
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

    def _show(self, variable):
        return self._server.tmux("display-message", "-p", "-t", self.name, variable).strip()

    def cursor_visible(self):
        return self._show("#{cursor_flag}") == "1"

    def history_size(self):
        """Lines scrolled off the top of the window into its scrollback."""
        return int(self._show("#{history_size}"))

    def resize(self, columns, lines):
        self._server.tmux("resize-window", "-t", self.name, "-x", str(columns), "-y", str(lines))

    def command_pid(self, seconds=FINISH_SECONDS):
        """The process id of the command the window's shell runs."""
        shell = int(self._show("#{pane_pid}"))
        deadline = time.monotonic() + seconds
        while True:
            children = _children(shell)
            if children:
                assert len(children) == 1, children
                return children[0]
            assert time.monotonic() < deadline, "the command did not start"
            time.sleep(0.05)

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


class Shell(Window):
    """An interactive bash in a tmux window; its prompt is "$ "."""

    def __init__(self, server, name, directory):
        super().__init__(server, name, None)
        self._directory = directory
        self._commands = itertools.count()

    def run(self, command):
        """Types `command` (shell text) at the prompt and returns a Window whose
        wait() gives its status: after Ctrl-Z, the stop's (148); after fg, the
        command's own."""
        status = self._directory / f"{self.name}-status{next(self._commands)}"
        self.send_keys("-l", f"{command}; echo $? > {shlex.quote(str(status))}")
        self.send_keys("Enter")
        return Window(self._server, self.name, status)


def _children(pid):
    children = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        if int(fields[1]) == pid:
            children.append(int(stat.parent.name))
    return children


class Terminal:
    """A private tmux server. Calling it runs a command to its end and returns
    the window's contents; start() leaves it running."""

    def __init__(self, tmux_path, directory):
        self._tmux_path, self._directory = tmux_path, directory
        self._socket = f"zorvane-test-{os.getpid()}"
        self._runs = itertools.count()
        # The server's environment is the windows': no colour opt-outs, no
        # nesting, and no COLUMNS or LINES to override the window's own size.
        self._env = {k: v for k, v in os.environ.items()
                     if k not in ("TMUX", "NO_COLOR", "FORCE_COLOR", "COLUMNS", "LINES")}  # fmt: skip

    def command(self, *arguments):
        """The argv of a tmux command on this server, also for a child process
        to run at a moment of its choosing."""
        return [self._tmux_path, "-L", self._socket, "-f", os.devnull, *arguments]

    def tmux(self, *arguments):
        result = subprocess.run(self.command(*arguments), capture_output=True, text=True, env=self._env, timeout=30)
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
        # Ctrl-C and Ctrl-\ reach the whole foreground group: the shell's trap
        # (a handler, which the command does not inherit, unlike an ignored
        # signal) keeps it alive to record the command's status.
        script = (
            f"trap : INT QUIT; {self.COLOUR_ENVIRONMENTS[colours]} {shlex.join(map(str, argv))}; "
            f"echo $? > {shlex.quote(str(status))}; exec sleep {FINISH_SECONDS * 2}"
        )
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(lines), "-s", name, "sh", "-c", script)
        return Window(self, name, status)

    def shell(self, columns, lines):
        """An interactive bash in a new window, ready at its prompt. Job
        control needs one: Ctrl-Z stops the job and fg resumes it."""
        name = f"shell{next(self._runs)}"
        # exec: the shell is the window's process, and its jobs are its children.
        command = f"exec {self.COLOUR_ENVIRONMENTS['truecolor']} PS1='$ ' bash --norc --noprofile -i"
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(lines), "-s", name, command)
        shell = Shell(self, name, self._directory)
        deadline = time.monotonic() + FINISH_SECONDS
        while not shell.capture().startswith("$"):
            assert time.monotonic() < deadline, "the shell did not start"
            time.sleep(0.05)
        return shell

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
