"""Which palettes are accepted and what each entry becomes."""

import collections
import numpy as np
import pytest

from hostile_sequences import IndexedSequence, LyingStr, raises

A = np.array([[0, 1], [1, 0]], np.int64)


def reporting(items, length):
    """A sequence that yields `items` but reports `length`, or raises it."""
    if isinstance(length, BaseException):
        return IndexedSequence(items, on_len=raises(length))
    return IndexedSequence(items, length=length)


@pytest.mark.parametrize(
    "palette",
    [
        ("x", "y"),
        ["x", "y"],
        collections.UserList(["x", "y"]),
        [LyingStr("x"), LyingStr("y")],
        reporting(["x", "y"], 2),
        reporting(["x", "y"], 0),  # a length that lies low
        reporting(["x", "y"], 1000),  # or high
        reporting(["x", "y"], 2**62),  # or too high to reserve
        reporting(["x", "y"], ValueError("no length")),
        reporting(["x", "y"], TypeError("no length")),
    ],
)
def test_accepted_palettes_are_taken_whole_in_iteration_order(render, palette):
    assert render(A, palette) == ["y on x", "x on y", "\n"]


@pytest.mark.parametrize(
    "palette, message",
    [
        ({"x": 1}, "'dict' object cannot be converted to 'Sequence'"),
        ((s for s in "xy"), "'generator' object cannot be converted to 'Sequence'"),
        ({"x", "y"}, "'set' object cannot be converted to 'Sequence'"),
        (5, "'int' object cannot be converted to 'Sequence'"),
        (["x", 1], "'int' object cannot be converted to 'str'"),
        (["x", b"y"], "'bytes' object cannot be converted to 'str'"),
        (["x", None], "'NoneType' object cannot be converted to 'str'"),
    ],
)
def test_refused_palettes(render, palette, message):
    with pytest.raises(TypeError) as caught:
        render(A, palette)
    assert type(caught.value) is TypeError
    assert str(caught.value) == f"argument 'rgb_lookup': {message}"


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3), GeneratorExit()])
def test_length_hint_never_swallows_what_is_not_an_exception(render, error):
    # Ctrl-C in __len__ must stop the call, although other errors of the
    # length hint are dropped.
    with pytest.raises(BaseException) as caught:
        render(A, reporting(["x", "y"], error))
    assert caught.value is error


@pytest.mark.parametrize("palette", ["xy", LyingStr("xy")])
def test_a_str_is_not_a_palette(render, palette):
    with pytest.raises(TypeError) as caught:
        render(A, palette)
    assert str(caught.value).startswith("argument 'rgb_lookup': ")
    assert "str" in str(caught.value)


def test_lone_surrogate_passes_unwrapped(render):
    with pytest.raises(UnicodeEncodeError) as caught:
        render(A, ["x", "y\udc80"])
    assert "argument" not in str(caught.value)
    assert caught.value.object == "y\udc80"


def test_empty_palette_is_fine_without_cells(render):
    assert render(np.zeros((2, 0), np.int64), []) == ["\n"]


def test_unused_entries_are_allowed(render):
    assert render(A, ["x", "y", "never", ""]) == ["y on x", "x on y", "\n"]


def test_palette_with_many_entries(render):
    palette = [f"rgb({i},{i},{i})" for i in range(70000)]
    image = np.array([[0, 69999], [65536, 1]], np.int64)
    assert render(image, palette) == [
        "rgb(65536,65536,65536) on rgb(0,0,0)",
        "rgb(1,1,1) on rgb(69999,69999,69999)",
        "\n",
    ]


@pytest.mark.parametrize("texts", [["xx", "yy"], ["é" * 3, "漢"], ["🙂", "a" * 40]])
def test_items_made_while_iterating_are_kept_until_copied(render, texts):
    lower, upper = texts[1], texts[0]
    assert render(A, IndexedSequence(texts, fresh=True)) == [f"{lower} on {upper}", f"{upper} on {lower}", "\n"]


@pytest.mark.parametrize("wrap", [tuple, collections.UserList, lambda texts: reporting(texts, 2)])
def test_refusals_are_the_same_for_every_kind_of_sequence(render, wrap):
    with pytest.raises(TypeError, match="'int' object cannot be converted to 'str'"):
        render(A, wrap(["x", 1]))
    with pytest.raises(UnicodeEncodeError):
        render(A, wrap(["x", "y\udc80"]))
