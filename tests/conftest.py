import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zorvane

from reference import ReferenceFailure, render_reference

PanicException = None


def panic_exception_type():
    """The module's PanicException class, caught from a failing call."""
    global PanicException
    if PanicException is None:
        try:
            zorvane._colour_strings_with_newlines_quibrel(np.zeros((2, 1), np.int64), [])
        except BaseException as caught:  # noqa: BLE001 - the class is what we want
            PanicException = type(caught)
    return PanicException


@pytest.fixture
def render():
    return zorvane._colour_strings_with_newlines_quibrel


def expect_same_as_reference(image, palette):
    """Calls the module and checks it against the reference, failure included."""
    try:
        expected = render_reference(image, palette)
    except ReferenceFailure as failure:
        with pytest.raises(BaseException) as caught:
            zorvane._colour_strings_with_newlines_quibrel(image, palette)
        assert type(caught.value).__name__ == "PanicException"
        assert caught.value.args == (str(failure),)
    else:
        assert zorvane._colour_strings_with_newlines_quibrel(image, palette) == expected


def run_python(code, env=None, timeout=120, module_dir=None):
    """Runs `code` in a fresh interpreter; returns the completed process.
    `module_dir` puts a differently built module first on the path."""
    full_env = dict(os.environ)
    for name, value in (env or {}).items():
        if value is None:
            full_env.pop(name, None)
        else:
            full_env[name] = value
    full_env["PYTHONPATH"] = os.pathsep.join(
        ([module_dir] if module_dir else [])
        + [os.path.dirname(__file__)]
        + [p for p in sys.path if p]
    )
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=full_env,
        timeout=timeout,
    )


@pytest.fixture
def fault_build():
    """The module built with its test-only failure points (make test builds it)."""
    path = os.environ.get("ZORVANE_FAULT_BUILD")
    if not path:
        pytest.skip("ZORVANE_FAULT_BUILD is not set; `make test` builds and sets it")
    return path
