import os
import sys
from pathlib import Path

import pytest

# The suite's shared helpers (tests/helpers/), and each room of the picture
# suite, whose test modules lend one another their fixtures' makings (a
# viewer run, a terminal's answers), importable from any test and from the
# child interpreters that inherit the path.
_TESTS = Path(__file__).resolve().parent
sys.path[:0] = [str(_TESTS / "helpers"), *sorted(str(room) for room in (_TESTS / "picture").iterdir() if room.is_dir() and room.name.isidentifier() and not room.name.startswith("_"))]

from real_terminals import Display, Terminals
from tmux_terminal import Terminal, tmux_path


def pytest_configure(config):
    # Here rather than in pyproject.toml: the package check runs the suite
    # from a copy of tests/ alone.
    config.addinivalue_line("markers", "timing: bounds a wall-clock time; run alone, after the others (scripts/run-pytest)")


@pytest.fixture(scope="session")
def terminal(tmp_path_factory):
    """A private tmux server for commands in a real terminal (tmux_terminal.py)."""
    server = Terminal(tmux_path(), tmp_path_factory.mktemp("tmux"))
    yield server
    server.close()


@pytest.fixture(scope="session")
def x_display(tmp_path_factory):
    """One private X server (Xvfb) for the session; tests that need it skip
    where it cannot be installed or started (real_terminals.py)."""
    display = Display(tmp_path_factory.mktemp("xvfb"))
    yield display
    display.close()


@pytest.fixture
def real_terminals(x_display, tmp_path):
    """Real terminal emulators on the session's X server; whatever a test
    leaves open is closed after it."""
    terminals = Terminals(x_display, tmp_path)
    yield terminals
    terminals.close()


@pytest.fixture
def fault_build():
    """The module and the picture engine built with their test-only failure
    points (make test builds them); put first on the path, the folder stands
    in for the installed package."""
    path = os.environ.get("ZORVANE_FAULT_BUILD")
    if not path:
        pytest.skip("ZORVANE_FAULT_BUILD is not set; `make test` builds and sets it")
    return path
