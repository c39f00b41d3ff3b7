"""Argument binding with CPython's messages, and the "argument '...': " wrapping
of conversion errors."""

import numpy as np
import pytest

import zorvane
from hostile_sequences import IndexedSequence, raises

NAME = "_colour_strings_with_newlines_quibrel()"
A = np.array([[0, 1], [1, 0]], np.int64)
P = ["x", "y"]


@pytest.mark.parametrize(
    "args, kwargs",
    [((A, P), {}), ((), {"theimage": A, "rgb_lookup": P}), ((A,), {"rgb_lookup": P}),
     ((), {"rgb_lookup": P, "theimage": A})],
)
def test_every_binding_form_gives_the_same_list(render, args, kwargs):
    assert render(*args, **kwargs) == ["y on x", "x on y", "\n"]


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, "missing 2 required positional arguments: 'theimage' and 'rgb_lookup'"),
        ((A,), {}, "missing 1 required positional argument: 'rgb_lookup'"),
        ((), {"rgb_lookup": P}, "missing 1 required positional argument: 'theimage'"),
        ((A, P, 1), {}, "takes 2 positional arguments but 3 were given"),
        ((A, P, 1, 2), {}, "takes 2 positional arguments but 4 were given"),
        ((A, P, 1), {"bogus": 1}, "takes 2 positional arguments but 3 were given"),
        ((A, P), {"theimage": A}, "got multiple values for argument 'theimage'"),
        ((A,), {"theimage": A}, "got multiple values for argument 'theimage'"),
        ((A, P), {"Theimage": A}, "got an unexpected keyword argument 'Theimage'"),
        ((A, P), {"first": 1, "second": 2}, "got an unexpected keyword argument 'first'"),
        ((A,), {"bogus": 1}, "got an unexpected keyword argument 'bogus'"),
        ((), {"rgb_lookup": P, "theimage ": A}, "got an unexpected keyword argument 'theimage '"),
    ],
)
def test_binding_errors(render, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        render(*args, **kwargs)
    assert str(caught.value) == f"{NAME} {message}"


def test_keyword_with_lone_surrogate_is_named_with_replacement_characters(render):
    with pytest.raises(TypeError) as caught:
        render(A, P, **{"x\ud800": 1})
    assert str(caught.value) == f"{NAME} got an unexpected keyword argument 'x\ufffd\ufffd\ufffd'"


def test_binding_errors_are_exactly_type_error(render):
    with pytest.raises(TypeError) as caught:
        render()
    assert type(caught.value) is TypeError


class _TypeErrorSubclass(TypeError):
    pass


def raising(error):
    """A one-item sequence whose iteration raises `error`."""
    return IndexedSequence(["x"], on_getitem=raises(error))


def test_plain_type_error_is_wrapped_with_the_argument_name(render):
    with pytest.raises(TypeError) as caught:
        render(A, raising(TypeError("boom")))
    assert type(caught.value) is TypeError
    assert str(caught.value) == "argument 'rgb_lookup': boom"
    assert caught.value.__cause__ is None


@pytest.mark.parametrize("error", [_TypeErrorSubclass("sub"), ValueError("value")])
def test_other_errors_pass_unchanged(render, error):
    with pytest.raises(type(error)) as caught:
        render(A, raising(error))
    assert caught.value is error


def test_wrapped_error_takes_over_the_cause_not_the_error(render):
    cause = KeyError("root")
    error = TypeError("boom")
    error.__cause__ = cause
    with pytest.raises(TypeError) as caught:
        render(A, raising(error))
    assert str(caught.value) == "argument 'rgb_lookup': boom"
    assert caught.value.__cause__ is cause
    assert caught.value is not error


def test_function_metadata():
    function = zorvane._colour_strings_with_newlines_quibrel
    assert function.__text_signature__ == "(theimage, rgb_lookup)"
    assert function.__module__ == "zorvane"
    assert function.__self__ is zorvane
    assert function.__name__ == "_colour_strings_with_newlines_quibrel"
