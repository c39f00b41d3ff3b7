"""Importing the module, and how it finds NumPy."""

import pytest

from child_python import run_python


def run_ok(code, **kwargs):
    result = run_python(code, **kwargs)
    assert result.returncode == 0 and result.stdout.strip().endswith("ok"), (
        result.stdout + result.stderr
    )
    return result


def test_import_does_not_import_numpy_and_reimport_gives_the_same_module():
    run_ok(
        """
        import sys, zorvane
        assert "numpy" not in sys.modules
        assert zorvane.__all__ == ["_colour_strings_with_newlines_quibrel"]
        assert zorvane.__doc__ == ""
        assert not hasattr(zorvane, "PanicException")
        first = zorvane
        del sys.modules["zorvane"]
        import zorvane
        assert zorvane is first
        print("ok")
        """
    )


def test_second_interpreter_is_refused_and_the_first_keeps_working():
    run_ok(
        """
        import _interpreters, numpy as np, zorvane
        interpreter = _interpreters.create("legacy")
        failure = _interpreters.exec(interpreter, "import zorvane")
        _interpreters.destroy(interpreter)
        assert failure.type.__name__ == "ImportError", failure
        assert "sub-interpreters" in failure.msg, failure.msg
        image = np.zeros((2, 1), np.int64)
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "\\n"]
        print("ok")
        """
    )


def test_numpy_missing_on_first_call_is_not_cached():
    run_ok(
        """
        import sys, numpy, zorvane
        sys.modules["numpy"] = None
        try:
            zorvane._colour_strings_with_newlines_quibrel(None, None)
        except BaseException as e:
            assert type(e).__name__ == "PanicException", repr(e)
            assert e.args[0].startswith("Failed to access NumPy array API capsule: "), e.args[0]
            assert "ImportError" in e.args[0] or "ModuleNotFoundError" in e.args[0], e.args[0]
        else:
            raise AssertionError("the call succeeded without NumPy")
        sys.modules["numpy"] = numpy
        image = numpy.zeros((2, 1), numpy.int64)
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "\\n"]
        print("ok")
        """
    )


def test_numpy_1_layout_is_found_under_numpy_core():
    run_ok(
        """
        import sys, types, numpy, zorvane
        numpy.__version__ = "1.26.4"
        legacy = types.ModuleType("numpy.core.multiarray")
        legacy._ARRAY_API = numpy._core.multiarray._ARRAY_API
        sys.modules["numpy.core.multiarray"] = legacy
        image = numpy.zeros((2, 1), numpy.int64)
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "\\n"]
        assert hasattr(legacy, "_ARRAY_BORROW_CHECKING_REGISTRY")
        assert not hasattr(numpy._core.multiarray, "_ARRAY_BORROW_CHECKING_REGISTRY")
        print("ok")
        """
    )


def test_numpy_version_is_looked_up_once():
    run_ok(
        """
        import numpy, numpy.lib, zorvane
        calls = []
        original = numpy.lib.NumpyVersion
        class Counting(original):
            def __init__(self, version):
                calls.append(version)
                super().__init__(version)
        numpy.lib.NumpyVersion = Counting
        image = numpy.zeros((2, 1), numpy.int64)
        for _ in range(3):
            zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
        assert calls == [numpy.__version__], calls
        print("ok")
        """
    )


@pytest.mark.parametrize(
    "major, fragment",
    [("300", "OverflowError"), ("'two'", "TypeError")],
)
def test_unusable_numpy_version_fails_the_call(major, fragment):
    run_ok(
        f"""
        import numpy, numpy.lib, zorvane
        class Odd:
            def __init__(self, version):
                self.major = {major}
        numpy.lib.NumpyVersion = Odd
        try:
            zorvane._colour_strings_with_newlines_quibrel(numpy.zeros((2, 1), numpy.int64), ["a"])
        except BaseException as e:
            assert e.args[0].startswith("Failed to access NumPy array API capsule: "), e.args
            assert "{fragment}" in e.args[0], e.args[0]
        print("ok")
        """
    )
