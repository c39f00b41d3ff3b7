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


# What refuses the import differs, the outcome does not: a legacy
# sub-interpreter reaches the module's init, which refuses it on every
# version; an isolated one is refused by CPython itself from 3.12 on (3.11
# has no such check, so the module refuses it there too).
@pytest.mark.parametrize(
    "config, refusal",
    [("legacy", r"sub-interpreters"), ("isolated", r"zorvane .*sub-?interpreters")],
)
def test_second_interpreter_is_refused_and_the_first_keeps_working(config, refusal):
    run_ok(
        f"""
        import re, numpy as np, zorvane
        from subinterpreters import import_in_subinterpreter
        failure = import_in_subinterpreter("zorvane", "{config}")
        assert failure is not None, "the import succeeded"
        kind, message = failure
        assert kind == "ImportError", failure
        assert re.search(r"{refusal}", message), message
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


# The version number alone picks the package, whichever NumPy is installed:
# each case poses the installed NumPy as the other layout, or as its own.
@pytest.mark.parametrize(
    "posing_as, module_name",
    [("1.26.4", "numpy.core.multiarray"), ("2.0.0", "numpy._core.multiarray")],
)
def test_table_is_found_where_the_numpy_version_says(posing_as, module_name):
    run_ok(
        f"""
        import sys, types, numpy, zorvane
        from registry import NAME, multiarray_module
        real = multiarray_module()
        numpy.__version__ = "{posing_as}"
        posing = types.ModuleType("{module_name}")
        posing._ARRAY_API = real._ARRAY_API
        sys.modules["{module_name}"] = posing
        image = numpy.zeros((2, 1), numpy.int64)
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "\\n"]
        assert hasattr(posing, NAME)
        assert not hasattr(real, NAME)
        print("ok")
        """
    )


def test_installed_numpy_is_read_through_its_own_layout_only():
    run_ok(
        """
        import sys, numpy, zorvane
        from registry import NAME, multiarray_module
        own = multiarray_module().__name__
        image = numpy.zeros((2, 1), numpy.int64)
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "\\n"]
        assert hasattr(multiarray_module(), NAME)
        other = "numpy.core.multiarray" if own == "numpy._core.multiarray" else "numpy._core.multiarray"
        assert other not in sys.modules, (own, other)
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
