"""Which images are accepted, and the messages for the ones that are not."""

import numpy as np
import pytest

import zorvane
from hostile_sequences import IteratedSequence

TARGET = "ndarray[int64, ndim=2]"


@pytest.mark.parametrize(
    "image, type_name",
    [
        ([[0, 1], [1, 0]], "list"),
        (np.zeros(4, np.int64), "ndarray"),
        (np.zeros((2, 2, 2), np.int64), "ndarray"),
        (np.zeros((2, 2), np.float64), "ndarray"),
        (np.zeros((2, 2), np.int32), "ndarray"),
        (np.zeros((2, 2), np.uint64), "ndarray"),
        (np.zeros((2, 2), ">i8"), "ndarray"),
        (np.ma.zeros((2, 2), np.float64), "MaskedArray"),
        (np.int64(3), "int64"),
        (None, "NoneType"),
    ],
)
def test_refused_images(render, image, type_name):
    with pytest.raises(TypeError) as caught:
        render(image, 5)  # rgb_lookup is not looked at
    assert type(caught.value) is TypeError
    assert str(caught.value) == (
        f"argument 'theimage': '{type_name}' object cannot be converted to '{TARGET}'"
    )


def test_qualified_name_of_a_nested_class(render):
    class Outer:
        class Inner:
            pass

    with pytest.raises(TypeError, match="'test_qualified_name_of_a_nested_class.<locals>.Outer.Inner'"):
        render(Outer.Inner(), [])


@pytest.mark.parametrize("dtype", [np.int64, np.dtype("<i8"), np.dtype("q"), np.longlong])
def test_equivalent_int64_dtypes_are_accepted(render, dtype):
    assert render(np.zeros((2, 1), dtype), ["z"]) == ["z on z", "\n"]


@pytest.mark.filterwarnings("ignore:Setting the shape:DeprecationWarning")
def test_shape_change_during_palette_iteration_ends_the_call(render):
    image = np.zeros((2, 2), np.int64)
    reshaping = IteratedSequence(["a"], on_iter=lambda: setattr(image, "shape", (4,)))
    with pytest.raises(BaseException) as caught:
        render(image, reshaping)
    assert type(caught.value).__name__ == "PanicException"
    assert "dimensionality" in caught.value.args[0]
