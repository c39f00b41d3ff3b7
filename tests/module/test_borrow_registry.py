"""The read borrow that every call holds on `theimage`, seen from outside
through the registry, and the registry's own answers."""

import numpy as np
import pytest

from child_python import run_python
from hostile_sequences import IteratedSequence
from outcomes import panic_exception_type
from registry import NAME, registry_table, can_borrow_exclusively, exclusive, exclusive_answer, release_exclusive

P = ["a", "b"]


def probe(array, seen, behaviour="ok"):
    """A palette that records in `seen` whether `array` could be borrowed
    exclusively while the call iterates it, then behaves as `behaviour` says."""

    def on_iter():
        seen.append(exclusive_answer(array))
        if behaviour == "raise":
            raise TypeError("palette refused")

    return IteratedSequence(P, on_iter=on_iter)


@pytest.mark.parametrize(
    "behaviour, values, outcome",
    [
        ("ok", [[0, 1], [1, 0]], None),
        ("raise", [[0, 1], [1, 0]], TypeError),
        ("ok", [[0, 5], [1, 0]], "panic"),
    ],
)
def test_exclusive_borrow_refused_during_call_granted_after(render, behaviour, values, outcome):
    image = np.array(values, np.int64)
    seen = []
    palette = probe(image, seen, behaviour)
    if outcome is None:
        render(image, palette)
    else:
        with pytest.raises(panic_exception_type() if outcome == "panic" else outcome):
            render(image, palette)
    assert seen == [-1]
    assert can_borrow_exclusively(image)


def test_views_of_one_buffer_are_judged_together(render):
    base = np.zeros((4, 4), np.int64)
    overlapping, disjoint = [], []
    render(base[:2], probe(base[1:3], overlapping))  # overlaps the borrowed rows
    assert overlapping == [-1]
    render(base[:2], probe(base[2:], disjoint))
    assert disjoint == [0]


def test_read_only_array_is_refused_for_writing_even_when_free(render):
    image = np.zeros((2, 2), np.int64)
    image.flags.writeable = False
    assert render(image, P) == ["a on a", "a on a", "\n"]
    assert exclusive(image) == -2


def test_exclusive_borrow_held_elsewhere_ends_the_call(render):
    image = np.zeros((2, 2), np.int64)
    render(image, P)  # an accepted call makes the registry, whichever test runs first
    assert exclusive(image) == 0
    try:
        with pytest.raises(panic_exception_type()) as caught:
            render(image, P)
        assert "already borrowed" in caught.value.args[0]
    finally:
        release_exclusive(image)
    assert render(image, P) == ["a on a", "a on a", "\n"]


def test_shared_borrows_are_counted_and_unmatched_releases_ignored(render):
    image = np.zeros((2, 2), np.int64)
    render(image, P)  # an accepted call makes the registry, whichever test runs first
    table = registry_table()
    assert table.shared_acquire(table.state, image) == 0
    assert table.shared_acquire(table.state, image) == 0
    table.shared_release(table.state, image)
    assert exclusive(image) == -1
    table.shared_release(table.state, image)
    table.shared_release(table.state, image)  # one too many: ignored
    table.exclusive_release(table.state, image)  # never taken: ignored
    assert can_borrow_exclusively(image)


def test_registry_is_created_on_first_accepted_call_and_left_empty():
    result = run_python(
        f"""
        import numpy as np, zorvane
        from registry import registry_table, can_borrow_exclusively, multiarray_module
        module = multiarray_module()
        assert not hasattr(module, "{NAME}")
        image = np.zeros((2, 2), np.int64)
        try:
            zorvane._colour_strings_with_newlines_quibrel([[0]], [])
        except TypeError:
            pass
        assert not hasattr(module, "{NAME}"), "a refused image must not create it"
        zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
        assert registry_table().version == 1
        assert can_borrow_exclusively(image)
        print("ok")
        """
    )
    assert result.stdout.strip() == "ok", result.stderr


@pytest.mark.parametrize(
    "poison, fragment",
    [
        ("3", "'int' object cannot be converted to 'PyCapsule'"),
        ("zero_version_capsule()", "version 0"),
    ],
)
def test_unusable_registry_fails_every_call_until_fixed(poison, fragment):
    result = run_python(
        f"""
        import ctypes, numpy as np, zorvane
        from registry import multiarray_module
        module = multiarray_module()
        table = (ctypes.c_uint64 * 6)()
        def zero_version_capsule():
            new = ctypes.pythonapi.PyCapsule_New
            new.restype = ctypes.py_object
            new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
            return new(ctypes.addressof(table), b"{NAME}", None)
        setattr(module, "{NAME}", {poison})
        image = np.zeros((2, 2), np.int64)
        for _ in range(2):
            try:
                zorvane._colour_strings_with_newlines_quibrel(image, ["a"])
            except BaseException as e:
                assert type(e).__name__ == "PanicException", repr(e)
                # The misspelling is the message's own: callers match on it.
                assert e.args[0].startswith("Interal borrow checking API error: "), e.args[0]
                print(e.args[0])
        delattr(module, "{NAME}")
        assert zorvane._colour_strings_with_newlines_quibrel(image, ["a"]) == ["a on a", "a on a", "\\n"]
        print("recovered")
        """
    )
    lines = result.stdout.splitlines()
    assert len(lines) == 3 and lines[-1] == "recovered", result.stdout + result.stderr
    assert fragment in lines[0]
