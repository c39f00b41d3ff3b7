"""What a frame renders to: cell order, the " on " joining, newline entries,
the first bad lookup, and every array layout NumPy can describe."""

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from outcomes import expect_same_as_reference
from layouts import BROADCAST, SAME_VALUES, layout
from outcomes import panic_exception_type
from reference import render_reference

PALETTE = ["p0", "p1", "p2", "p3"]


def test_two_by_two_frame_names_lower_then_upper(render):
    image = np.array([[0, 1], [1, 0]], dtype=np.int64)
    assert render(image, ["A", "B"]) == ["B on A", "A on B", "\n"]


@pytest.mark.parametrize(
    "shape, expected",
    [
        ((0, 3), []),
        ((1, 3), []),
        ((2, 0), ["\n"]),
        ((5, 0), ["\n", "\n"]),
        ((3, 1), ["p0 on p0", "\n"]),
    ],
)
def test_frame_shapes(render, shape, expected):
    assert render(np.zeros(shape, np.int64), PALETTE) == expected


@pytest.mark.parametrize("shape", [(0, 4), (1, 4), (4, 0)])
def test_frames_without_cells_read_no_palette(render, shape):
    # An out-of-range value is harmless when no cell reads it.
    image = np.full(shape, 99, np.int64)
    assert render(image, []) == ["\n"] * (shape[0] // 2 if shape[1] == 0 else 0)


@pytest.mark.timeout(20, method="thread")
@pytest.mark.parametrize("rows", [2**40, 2**59])
def test_frames_without_columns_cost_nothing_per_row(render, rows):
    # Nothing is rendered, however many rows: only the list, which cannot be
    # made at this length, fails, and at once.
    with pytest.raises(panic_exception_type(), match="^Python API call failed$"):
        render(np.empty((rows, 0), np.int64), [])


def test_unpaired_last_row_is_never_read(render):
    image = np.array([[0], [1], [-1]], dtype=np.int64)
    assert render(image, ["a", "b"]) == ["b on a", "\n"]


@pytest.mark.parametrize(
    "palette",
    [
        ["", ""],
        ["same", "same"],
        ["é", "日本"],
        ["😀", "ÿ"],
        ["\x00", "a\nb"],
        ["é", "x", "😀", "日"],
    ],
)
def test_entries_are_copied_as_they_are(render, palette):
    image = np.array([[0, 1], [1, 0], [0, 0]], dtype=np.int64) % len(palette)
    assert render(image, palette) == render_reference(image, palette)


@pytest.mark.parametrize("lengths", [range(8, 29), range(7, 29), range(8, 30), range(1, 40)])
def test_every_pair_of_entry_lengths_is_copied_whole(render, lengths):
    # ASCII texts of 8 to 28 characters are copied in fixed-size moves; one
    # text outside that range sends the whole palette the general way.
    palette = [("0123456789abcdefghijklmnopqrstuvwxyz" * 2)[:n] for n in lengths]
    size = len(palette)
    pairs = np.array([(i, j) for i in range(size) for j in range(size)], dtype=np.int64)
    image = np.stack([pairs[:, 0], pairs[:, 1]])
    assert render(image, palette) == render_reference(image, palette)


def test_mixed_width_cells_are_canonical_strings(render):
    cells = render(np.array([[0, 1, 2], [2, 0, 1]], np.int64), ["a", "é", "😀"])
    assert cells == ["😀 on a", "a on é", "é on 😀", "\n"]
    # Equal strings made by Python hash and compare the same only when the
    # module picked the narrowest representation.
    assert [hash(c) for c in cells] == [hash(c.encode().decode()) for c in cells]


@pytest.mark.parametrize(
    "image, palette_size, message_index",
    [
        ([[2], [0]], 2, 2),  # the upper pixel
        ([[0], [2]], 2, 2),  # the lower pixel
        ([[3], [5]], 2, 3),  # both out of range: the upper one is named
        ([[-1], [0]], 2, 2**64 - 1),  # negative values are huge indices
        ([[0], [0]], 0, 0),  # an empty palette fails at the first cell
        ([[0, 0], [0, 7], [9, 0], [0, 0]], 2, 7),  # the first row pair decides
        ([[0, 8], [9, 0]], 2, 9),  # x order before the upper pixel of a later cell
    ],
)
def test_first_bad_lookup_in_output_order(render, image, palette_size, message_index):
    palette = [f"c{i}" for i in range(palette_size)]
    with pytest.raises(panic_exception_type()) as caught:
        render(np.array(image, np.int64), palette)
    assert caught.value.args == (
        f"index out of bounds: the len is {palette_size} but the index is {message_index}",
    )


def bases(values, side):
    """2-D int64 arrays of up to `side` x `side` of `values`."""
    return st.integers(0, side).flatmap(
        lambda rows: st.integers(0, side).flatmap(
            lambda cols: st.lists(
                values,
                min_size=rows * cols,
                max_size=rows * cols,
            ).map(lambda drawn: np.array(drawn, np.int64).reshape(rows, cols))
        )
    )


@given(bases(st.integers(-2, len(PALETTE) + 1) | st.integers(0, len(PALETTE) - 1), side=7))
@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
def test_every_layout_renders_the_values_numpy_shows(base):
    for name in SAME_VALUES:
        view = layout(base, name)
        assert np.array_equal(view, base), name
        expect_same_as_reference(view, PALETTE)


@given(bases(st.integers(0, 3), side=6))
@settings(max_examples=60, deadline=None)
def test_broadcast_rows_and_columns(base):
    for name in BROADCAST:
        expect_same_as_reference(layout(base, name), PALETTE)


def test_subclass_is_rendered_without_copy(render):
    image = layout(np.array([[1, 0], [0, 1]], np.int64), "subclass")
    assert render(image, ["a", "b"]) == ["a on b", "b on a", "\n"]


@given(
    st.lists(st.text(max_size=6), min_size=1, max_size=6).flatmap(
        lambda palette: st.tuples(
            st.just(palette),
            st.lists(st.integers(0, len(palette) - 1), min_size=12, max_size=12),
        )
    )
)
@settings(max_examples=150, deadline=None)
def test_any_text_palette_matches_reference(case):
    palette, values = case
    # Lone surrogates have no UTF-8 form and are refused; see the palette tests.
    palette = [p.encode("utf-8", "replace").decode("utf-8") for p in palette]
    expect_same_as_reference(np.array(values, np.int64).reshape(4, 3), palette)
