import os
import shutil

import pytest

from tmux_terminal import Terminal, install_tmux


@pytest.fixture(scope="session")
def terminal(tmp_path_factory):
    """A private tmux server for commands in a real terminal (tmux_terminal.py)."""
    server = Terminal(shutil.which("tmux") or install_tmux(), tmp_path_factory.mktemp("tmux"))
    yield server
    server.close()


@pytest.fixture
def fault_build():
    """The module and the picture engine built with their test-only failure
    points (make test builds them); put first on the path, the folder stands
    in for the installed package."""
    path = os.environ.get("ZORVANE_FAULT_BUILD")
    if not path:
        pytest.skip("ZORVANE_FAULT_BUILD is not set; `make test` builds and sets it")
    return path
