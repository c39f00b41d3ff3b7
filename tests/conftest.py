import shutil

import pytest

from tmux_terminal import Terminal, install_tmux


@pytest.fixture(scope="session")
def terminal(tmp_path_factory):
    """A private tmux server for commands in a real terminal (tmux_terminal.py)."""
    server = Terminal(shutil.which("tmux") or install_tmux(), tmp_path_factory.mktemp("tmux"))
    yield server
    server.close()
