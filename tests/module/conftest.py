import pytest

import zorvane


@pytest.fixture
def render():
    return zorvane._colour_strings_with_newlines_quibrel

