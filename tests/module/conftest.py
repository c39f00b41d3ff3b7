import os

import pytest

import zorvane


@pytest.fixture
def render():
    return zorvane._colour_strings_with_newlines_quibrel


@pytest.fixture
def fault_build():
    """The module built with its test-only failure points (make test builds it)."""
    path = os.environ.get("ZORVANE_FAULT_BUILD")
    if not path:
        pytest.skip("ZORVANE_FAULT_BUILD is not set; `make test` builds and sets it")
    return path
