"""Every way a call of the module can end, as ready-made scenarios that can be
run over and over: the leak tests, the soak and the valgrind check all walk
the same table (measure_paths.py runs and measures them).

A scenario makes its inputs once and then, on every run, calls the module and
checks the outcome exactly; a run that ends any other way raises
`PathMismatch`. The objects the calls see are listed in `watched` so that
callers can compare reference counts before and after many runs, and every
writeable array the calls borrowed is listed in `arrays`.

Several scenarios end in PanicException, and each of those writes a failure
report to fd 2: run them where standard error goes to a pipe or a file."""

import warnings
from dataclasses import dataclass, field

import numpy as np

import zorvane
import registry
from hostile_sequences import IndexedSequence, IteratedSequence, raises
from layouts import LAYOUTS, layout
from outcomes import PANIC_NAME, Expected
from reference import render_reference

render = zorvane._colour_strings_with_newlines_quibrel

FUNCTION = "_colour_strings_with_newlines_quibrel()"
RESHAPE_WARNING = "Setting the shape"
DTYPE_WARNING = "Setting the dtype"


class PathMismatch(AssertionError):
    """A call ended in a way its scenario does not allow."""


@dataclass
class Path:
    name: str
    run: object  # () -> None; makes `calls` calls and checks each
    calls: int = 1
    faults: int = 0  # calls per run that end in an exception
    panics: int = 0  # failure reports ("panicked at") written per run
    watched: dict = field(default_factory=dict)
    arrays: list = field(default_factory=list)
    # Needs a process where no call has found the registry yet.
    fresh_process: bool = False
    # Slow enough per call that leak checks run it fewer times.
    dear: bool = False
    # Mutates process-wide state (NumPy's module): not for concurrent runs.
    exclusive_to_process: bool = False


def texts(*parts):
    """Strs made at run time: not interned, so not immortal, so their
    reference counts move and can be compared."""
    return ["".join([part, "!"])[:-1] for part in parts]


def expect_raises(call, kind, message=None, starts=None, contains=None):
    Expected(kind=kind, message=message, starts=starts, contains=contains).check(call, PathMismatch)


def expect_result(call, expected):
    Expected(result=expected).check(call, PathMismatch)


def make_paths():
    """The scenarios, fresh objects each time this is called."""
    paths = []

    def add(name, run, **kwargs):
        paths.append(Path(name, run, **kwargs))

    palette = texts("ink0", "ink1", "ink2", "ink3")
    image = (np.arange(6 * 8, dtype=np.int64).reshape(6, 8) * 7) % 4
    expected = render_reference(image, palette)
    items = {f"item{i}": item for i, item in enumerate(palette)}

    # --- calls that succeed
    add(
        "ok_contiguous",
        lambda: expect_result(lambda: render(image, palette), expected),
        watched={"image": image, "palette": palette, **items},
        arrays=[image],
    )
    layouts = [layout(image, name) for name in LAYOUTS if name != "contiguous"]
    layout_expected = [render_reference(view, palette) for view in layouts]

    def ok_layouts():
        for view, want in zip(layouts, layout_expected):
            expect_result(lambda: render(view, palette), want)

    add(
        "ok_odd_layouts",
        ok_layouts,
        calls=len(layouts),
        watched={f"layout{i}": v for i, v in enumerate(layouts)} | {"palette": palette, **items},
        arrays=[v for v in layouts if v.flags.writeable],
    )
    big = (np.arange(96 * 40, dtype=np.int64).reshape(96, 40) * 5) % 4
    big_expected = render_reference(big, palette)
    add(
        "ok_many_row_pairs_on_the_pool",
        lambda: expect_result(lambda: render(big, palette), big_expected),
        watched={"image": big, "palette": palette},
        arrays=[big],
        dear=True,
    )
    wide_palette = texts("plain", "caf\u00e9", "\u65e5\u672c", "\U0001f600x")
    wide_expected = render_reference(image, wide_palette)
    add(
        "ok_mixed_text_widths",
        lambda: expect_result(lambda: render(image, wide_palette), wide_expected),
        watched={"palette": wide_palette} | {f"wide{i}": t for i, t in enumerate(wide_palette)},
    )
    keywords = {"theimage": image, "rgb_lookup": palette}
    add(
        "ok_keywords",
        lambda: expect_result(lambda: render(**keywords), expected),
        watched={"image": image, "palette": palette},
    )
    len_errors = [ValueError, TypeError, OverflowError]
    len_raising = [IndexedSequence(palette, on_len=raises(kind, "length refused")) for kind in len_errors]

    def ok_len_raises():
        for sequence in len_raising:
            expect_result(lambda: render(image, sequence), expected)

    add(
        "ok_len_errors_ignored",
        ok_len_raises,
        calls=len(len_raising),
        watched={f"sequence{i}": s for i, s in enumerate(len_raising)} | {"palette": palette},
    )
    small = np.array([[0, 1], [1, 0]], np.int64)
    small_expected = render_reference(small, palette)
    nested = IndexedSequence(palette, on_len=lambda: expect_result(lambda: render(small, palette), small_expected))
    add(
        "ok_reentered_from_len",
        lambda: expect_result(lambda: render(image, nested), expected),
        calls=2,
        watched={"image": image, "small": small, "sequence": nested, "palette": palette},
        arrays=[image, small],
    )
    empty = np.zeros((2, 0), np.int64)
    add(
        "ok_no_cells_empty_palette",
        lambda: expect_result(lambda: render(empty, []), ["\n"]),
        watched={"image": empty},
        arrays=[empty],
    )

    # --- refused arguments
    binding = [
        (lambda: render(image, palette, 3), f"{FUNCTION} takes 2 positional arguments but 3 were given"),
        (lambda: render(image), f"{FUNCTION} missing 1 required positional argument: 'rgb_lookup'"),
        (lambda: render(image, palette, bogus=1), f"{FUNCTION} got an unexpected keyword argument 'bogus'"),
        (lambda: render(image, theimage=image), f"{FUNCTION} got multiple values for argument 'theimage'"),
    ]

    def binding_errors():
        for call, message in binding:
            expect_raises(call, TypeError, message)

    add(
        "binding_errors",
        binding_errors,
        calls=len(binding),
        faults=len(binding),
        watched={"image": image, "palette": palette},
        arrays=[image],
    )
    target = "ndarray[int64, ndim=2]"
    refused_images = [
        ([[0, 1], [1, 0]], "list"),
        (np.zeros(4, np.int64), "ndarray"),
        (np.zeros((2, 2), np.float64), "ndarray"),
        (np.zeros((2, 2), ">i8"), "ndarray"),
        (np.zeros((2, 2), np.int32), "ndarray"),
        (None, "NoneType"),
    ]

    def image_refusals():
        for refused, type_name in refused_images:
            expect_raises(
                lambda: render(refused, palette),
                TypeError,
                f"argument 'theimage': '{type_name}' object cannot be converted to '{target}'",
            )

    add(
        "image_refusals",
        image_refusals,
        calls=len(refused_images),
        faults=len(refused_images),
        watched={f"refused{i}": r for i, (r, _) in enumerate(refused_images) if r is not None}
        | {"palette": palette},
    )
    bad_items = [texts("good")[0], 17], [texts("good")[0], b"bytes"], [texts("good")[0], None]
    refused_palettes = [
        ({"x": 1}, "'dict' object cannot be converted to 'Sequence'"),
        # Not a small int: before 3.12 those are shared by the whole
        # interpreter, their reference counts moving with whatever else runs.
        (5_000_000, "'int' object cannot be converted to 'Sequence'"),
        (bad_items[0], "'int' object cannot be converted to 'str'"),
        (bad_items[1], "'bytes' object cannot be converted to 'str'"),
        (bad_items[2], "'NoneType' object cannot be converted to 'str'"),
        (texts("a str")[0], "a str is not accepted as a palette: pass a sequence of str"),
    ]

    def palette_refusals():
        for refused, message in refused_palettes:
            expect_raises(lambda: render(image, refused), TypeError, f"argument 'rgb_lookup': {message}")

    add(
        "palette_refusals",
        palette_refusals,
        calls=len(refused_palettes),
        faults=len(refused_palettes),
        watched={f"refused{i}": r for i, (r, _) in enumerate(refused_palettes)}
        | {f"bad{i}": b[1] for i, b in enumerate(bad_items) if b[1] is not None}
        | {"image": image},
        arrays=[image],
    )
    surrogate = texts("fine", "lone\udc80")
    add(
        "palette_lone_surrogate",
        lambda: expect_raises(lambda: render(image, surrogate), UnicodeEncodeError),
        faults=1,
        watched={"palette": surrogate, "item": surrogate[1], "image": image},
        arrays=[image],
    )
    iter_raising = [IteratedSequence(palette, on_iter=raises(kind)) for kind in (ValueError, TypeError)]

    def iter_errors():
        expect_raises(lambda: render(image, iter_raising[0]), ValueError)
        expect_raises(lambda: render(image, iter_raising[1]), TypeError, starts="argument 'rgb_lookup': ")

    add(
        "palette_iter_raises",
        iter_errors,
        calls=2,
        faults=2,
        watched={"plain": iter_raising[0], "typeerror": iter_raising[1], "image": image, "palette": palette},
        arrays=[image],
    )
    next_raising = [
        IteratedSequence(palette, after=(3, raises(ValueError, "palette iterator broke"))),
        IteratedSequence(palette, after=(2, raises(TypeError, "palette iterator broke"))),
    ]

    def next_errors():
        expect_raises(lambda: render(image, next_raising[0]), ValueError, "palette iterator broke")
        expect_raises(
            lambda: render(image, next_raising[1]), TypeError, "argument 'rgb_lookup': palette iterator broke"
        )

    add(
        "palette_next_raises_midway",
        next_errors,
        calls=2,
        faults=2,
        watched={"plain": next_raising[0], "typeerror": next_raising[1], "image": image, **items},
        arrays=[image],
    )
    not_iterator = IteratedSequence(palette, iterator=lambda: 5)
    wrong_items = IteratedSequence(palette, iterator=lambda: iter([palette[0], 3.5]))

    def iter_wrong_types():
        expect_raises(lambda: render(image, not_iterator), TypeError, starts="argument 'rgb_lookup': ")
        expect_raises(
            lambda: render(image, wrong_items),
            TypeError,
            "argument 'rgb_lookup': 'float' object cannot be converted to 'str'",
        )

    add(
        "palette_iter_wrong_types",
        iter_wrong_types,
        calls=2,
        faults=2,
        watched={"not_iterator": not_iterator, "wrong_items": wrong_items, "image": image, **items},
        arrays=[image],
    )

    # --- internal failures: each writes a report to fd 2
    upper_bad = np.array([[7, 0], [0, 0]], np.int64)
    lower_bad = np.array([[0, 0], [0, 9]], np.int64)

    def out_of_range():
        expect_raises(
            lambda: render(upper_bad, palette),
            PANIC_NAME,
            "index out of bounds: the len is 4 but the index is 7",
        )
        expect_raises(
            lambda: render(lower_bad, palette),
            PANIC_NAME,
            "index out of bounds: the len is 4 but the index is 9",
        )

    add(
        "panic_index_out_of_range",
        out_of_range,
        calls=2,
        faults=2,
        panics=2,
        watched={"upper": upper_bad, "lower": lower_bad, "palette": palette, **items},
        arrays=[upper_bad, lower_bad],
    )
    pool_bad = big.copy()
    pool_bad[61, 17] = 40
    add(
        "panic_in_a_pool_piece",
        lambda: expect_raises(
            lambda: render(pool_bad, palette),
            PANIC_NAME,
            "index out of bounds: the len is 4 but the index is 40",
        ),
        faults=1,
        panics=1,
        watched={"image": pool_bad, "palette": palette},
        arrays=[pool_bad],
        dear=True,
    )
    # The array changed in place while the palette is iterated: the call
    # reads it as it is then, and fails; the array is put back afterwards.
    in_place_changes = [
        ("shape", np.zeros((2, 2), np.int64), (4,), RESHAPE_WARNING, "dimensionality"),
        ("dtype", np.zeros((2, 1), np.int64), np.int32, DTYPE_WARNING, "dtype"),
    ]
    for attribute, changed, during, warning, named in in_place_changes:
        run, sequence = _changed_during_call(changed, attribute, during, warning, palette, named)
        add(
            f"panic_{attribute}_changed_during_call",
            run,
            faults=1,
            panics=1,
            watched={"image": changed, "sequence": sequence, "palette": palette},
            arrays=[changed],
        )
    held = np.zeros((2, 2), np.int64)

    def borrowed_elsewhere():
        if registry.exclusive(held) != 0:
            raise PathMismatch("the exclusive borrow was not granted")
        try:
            expect_raises(lambda: render(held, palette), PANIC_NAME, contains="already borrowed")
        finally:
            registry.release_exclusive(held)

    add(
        "panic_registry_conflict",
        borrowed_elsewhere,
        faults=1,
        panics=1,
        watched={"image": held, "palette": palette},
        arrays=[held],
    )
    gigantic = np.broadcast_to(np.zeros(1, np.int64), (2, 10**13))
    add(
        "panic_allocation_fails",
        lambda: expect_raises(
            lambda: render(gigantic, palette),
            PANIC_NAME,
            # The size depends on how narrowly the frame stores its cells.
            starts="memory allocation of ",
        ),
        faults=1,
        panics=1,
        watched={"image": gigantic, "palette": palette},
    )

    def inner_panic():
        render(upper_bad, palette)

    resuming = IndexedSequence(palette, on_len=inner_panic)
    add(
        "panic_resumed_from_len",
        lambda: expect_raises(
            lambda: render(image, resuming),
            PANIC_NAME,
            "index out of bounds: the len is 4 but the index is 7",
        ),
        calls=2,
        faults=2,
        panics=1,  # the inner call's; resuming writes a banner, not a report
        watched={"image": image, "upper": upper_bad, "sequence": resuming, "palette": palette},
        arrays=[image, upper_bad],
        dear=True,
    )
    poisoned_image = np.zeros((2, 2), np.int64)
    add(
        "panic_registry_unusable",
        lambda: expect_raises(
            lambda: render(poisoned_image, palette),
            PANIC_NAME,
            starts="Interal borrow checking API error: ",  # misspelt as callers expect
        ),
        faults=1,
        panics=1,
        watched={"image": poisoned_image, "palette": palette},
        fresh_process=True,
        exclusive_to_process=True,
    )
    return paths


def _changed_during_call(array, attribute, during, warning, palette, named):
    """A run whose call sees `array`'s `attribute` set to `during` while it
    iterates the palette, and fails naming `named`; and that palette."""
    before = getattr(array, attribute)

    def set_to(value):
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", warning, DeprecationWarning)
            setattr(array, attribute, value)

    sequence = IteratedSequence(palette, on_iter=lambda: set_to(during))

    def run():
        try:
            expect_raises(lambda: render(array, sequence), PANIC_NAME, contains=named)
        finally:
            set_to(before)

    return run, sequence
