"""Every way a call of the module can end, as ready-made scenarios that can be
run over and over: the leak tests, the soak and the valgrind check all walk
the same table (measure_paths.py runs and measures them).

A scenario makes its inputs once and then, on every run, calls the module and
checks the outcome exactly; a run that ends any other way raises
`PathMismatch`. The objects the calls see are listed in `watched` so that
callers can compare reference counts before and after many runs, and every
writeable array the calls borrowed is listed in `arrays`.

Most scenarios are a table of calls with the outcome each must have
(`checked_calls`); each function below makes one scenario from the inputs
that several share (`Inputs`), and `make_paths` makes them all.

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
    # Its heap and resident size come back to where they were. Not so where
    # pool workers keep scratch memory for the next call: each keeps its own
    # once it first takes a band, whenever that is, in a malloc arena of its
    # own; reference counts and borrows are still checked, and memcheck
    # still finds memory lost.
    steady_memory: bool = True


def texts(*parts):
    """Strs made at run time: not interned, so not immortal, so their
    reference counts move and can be compared."""
    return ["".join([part, "!"])[:-1] for part in parts]


def returns(expected):
    return Expected(result=expected)


def fails(kind, message=None, starts=None, contains=None):
    return Expected(kind=kind, message=message, starts=starts, contains=contains)


def checked_calls(name, cases, *, calls=None, faults=None, **details):
    """A scenario whose every run makes the calls of `cases`, (call, Expected)
    pairs, in order, and checks each one's outcome. `calls` and `faults`
    default to the table's: one call a case, a fault for each that must
    raise; a case whose call makes calls of its own says otherwise."""

    def run():
        for call, expected in cases:
            expected.check(call, PathMismatch)

    return Path(
        name,
        run,
        calls=len(cases) if calls is None else calls,
        faults=sum(expected.kind is not None for _, expected in cases) if faults is None else faults,
        **details,
    )


class Inputs:
    """What several scenarios call the module with: fresh objects each time."""

    def __init__(self):
        self.palette = texts("ink0", "ink1", "ink2", "ink3")
        self.items = {f"item{i}": item for i, item in enumerate(self.palette)}
        self.image = (np.arange(6 * 8, dtype=np.int64).reshape(6, 8) * 7) % 4
        self.expected = render_reference(self.image, self.palette)
        # Enough row pairs that the pool shares them out.
        self.big = (np.arange(96 * 40, dtype=np.int64).reshape(96, 40) * 5) % 4
        # An index out of range in the upper pixel, and in the lower.
        self.upper_bad = np.array([[7, 0], [0, 0]], np.int64)
        self.lower_bad = np.array([[0, 0], [0, 9]], np.int64)

    def rendering(self, image, palette=None):
        """A case of `image` rendered as the reference renders it."""
        palette = self.palette if palette is None else palette
        return (lambda: render(image, palette), returns(render_reference(image, palette)))

    def refused(self, image, palette, message):
        return (lambda: render(image, palette), fails(TypeError, message))


SCENARIOS = []


def scenario(make):
    """Adds `make` (Inputs -> Path) to the scenarios, in order."""
    SCENARIOS.append(make)
    return make


def make_paths():
    """The scenarios, fresh objects each time this is called."""
    inputs = Inputs()
    return [make(inputs) for make in SCENARIOS]


# --- calls that succeed


@scenario
def ok_contiguous(i):
    return checked_calls(
        "ok_contiguous", [i.rendering(i.image)], watched={"image": i.image, "palette": i.palette, **i.items},
        arrays=[i.image],
    )  # fmt: skip


@scenario
def ok_odd_layouts(i):
    views = [layout(i.image, name) for name in LAYOUTS if name != "contiguous"]
    return checked_calls(
        "ok_odd_layouts", [i.rendering(view) for view in views],
        watched={f"layout{n}": view for n, view in enumerate(views)} | {"palette": i.palette, **i.items},
        arrays=[view for view in views if view.flags.writeable],
    )  # fmt: skip


@scenario
def ok_many_row_pairs_on_the_pool(i):
    return checked_calls(
        "ok_many_row_pairs_on_the_pool", [i.rendering(i.big)], watched={"image": i.big, "palette": i.palette},
        arrays=[i.big], dear=True,
    )  # fmt: skip


@scenario
def ok_mixed_text_widths(i):
    wide = texts("plain", "caf\u00e9", "\u65e5\u672c", "\U0001f600x")
    return checked_calls(
        "ok_mixed_text_widths", [i.rendering(i.image, wide)],
        watched={"palette": wide} | {f"wide{n}": text for n, text in enumerate(wide)},
    )  # fmt: skip


@scenario
def ok_keywords(i):
    keywords = {"theimage": i.image, "rgb_lookup": i.palette}
    return checked_calls(
        "ok_keywords", [(lambda: render(**keywords), returns(i.expected))],
        watched={"image": i.image, "palette": i.palette},
    )  # fmt: skip


@scenario
def ok_len_errors_ignored(i):
    sequences = [IndexedSequence(i.palette, on_len=raises(kind, "length refused"))
                 for kind in (ValueError, TypeError, OverflowError)]  # fmt: skip
    return checked_calls(
        "ok_len_errors_ignored", [(lambda s=s: render(i.image, s), returns(i.expected)) for s in sequences],
        watched={f"sequence{n}": s for n, s in enumerate(sequences)} | {"palette": i.palette},
    )  # fmt: skip


@scenario
def ok_reentered_from_len(i):
    small = np.array([[0, 1], [1, 0]], np.int64)
    inner = i.rendering(small)
    nested = IndexedSequence(i.palette, on_len=lambda: inner[1].check(inner[0], PathMismatch))
    return checked_calls(
        "ok_reentered_from_len", [(lambda: render(i.image, nested), returns(i.expected))], calls=2,
        watched={"image": i.image, "small": small, "sequence": nested, "palette": i.palette},
        arrays=[i.image, small],
    )  # fmt: skip


@scenario
def ok_no_cells_empty_palette(i):
    empty = np.zeros((2, 0), np.int64)
    return checked_calls(
        "ok_no_cells_empty_palette", [(lambda: render(empty, []), returns(["\n"]))], watched={"image": empty},
        arrays=[empty],
    )  # fmt: skip


# --- refused arguments


@scenario
def binding_errors(i):
    image, palette = i.image, i.palette
    cases = [
        (lambda: render(image, palette, 3), f"{FUNCTION} takes 2 positional arguments but 3 were given"),
        (lambda: render(image), f"{FUNCTION} missing 1 required positional argument: 'rgb_lookup'"),
        (lambda: render(image, palette, bogus=1), f"{FUNCTION} got an unexpected keyword argument 'bogus'"),
        (lambda: render(image, theimage=image), f"{FUNCTION} got multiple values for argument 'theimage'"),
    ]
    return checked_calls(
        "binding_errors", [(call, fails(TypeError, message)) for call, message in cases],
        watched={"image": image, "palette": palette}, arrays=[image],
    )  # fmt: skip


@scenario
def image_refusals(i):
    target = "ndarray[int64, ndim=2]"
    cases = [
        ([[0, 1], [1, 0]], "list"),
        (np.zeros(4, np.int64), "ndarray"),
        (np.zeros((2, 2), np.float64), "ndarray"),
        (np.zeros((2, 2), ">i8"), "ndarray"),
        (np.zeros((2, 2), np.int32), "ndarray"),
        (None, "NoneType"),
    ]
    message = "argument 'theimage': '{}' object cannot be converted to '" + target + "'"
    return checked_calls(
        "image_refusals", [i.refused(image, i.palette, message.format(name)) for image, name in cases],
        watched={f"refused{n}": image for n, (image, _) in enumerate(cases) if image is not None}
        | {"palette": i.palette},
    )  # fmt: skip


@scenario
def palette_refusals(i):
    good = texts("good")[0]
    bad_items = [good, 17], [good, b"bytes"], [good, None]
    cases = [
        ({"x": 1}, "'dict' object cannot be converted to 'Sequence'"),
        # Not a small int: before 3.12 those are shared by the whole
        # interpreter, their reference counts moving with whatever else runs.
        (5_000_000, "'int' object cannot be converted to 'Sequence'"),
        (bad_items[0], "'int' object cannot be converted to 'str'"),
        (bad_items[1], "'bytes' object cannot be converted to 'str'"),
        (bad_items[2], "'NoneType' object cannot be converted to 'str'"),
        (texts("a str")[0], "a str is not accepted as a palette: pass a sequence of str"),
    ]
    return checked_calls(
        "palette_refusals",
        [i.refused(i.image, palette, f"argument 'rgb_lookup': {message}") for palette, message in cases],
        watched={f"refused{n}": palette for n, (palette, _) in enumerate(cases)}
        | {f"bad{n}": items[1] for n, items in enumerate(bad_items) if items[1] is not None}
        | {"image": i.image},
        arrays=[i.image],
    )  # fmt: skip


@scenario
def palette_lone_surrogate(i):
    surrogate = texts("fine", "lone\udc80")
    return checked_calls(
        "palette_lone_surrogate", [(lambda: render(i.image, surrogate), fails(UnicodeEncodeError))],
        watched={"palette": surrogate, "item": surrogate[1], "image": i.image}, arrays=[i.image],
    )  # fmt: skip


@scenario
def palette_iter_raises(i):
    plain, typeerror = (IteratedSequence(i.palette, on_iter=raises(kind)) for kind in (ValueError, TypeError))
    cases = [
        (lambda: render(i.image, plain), fails(ValueError)),
        (lambda: render(i.image, typeerror), fails(TypeError, starts="argument 'rgb_lookup': ")),
    ]
    return checked_calls(
        "palette_iter_raises", cases,
        watched={"plain": plain, "typeerror": typeerror, "image": i.image, "palette": i.palette}, arrays=[i.image],
    )  # fmt: skip


@scenario
def palette_next_raises_midway(i):
    plain = IteratedSequence(i.palette, after=(3, raises(ValueError, "palette iterator broke")))
    typeerror = IteratedSequence(i.palette, after=(2, raises(TypeError, "palette iterator broke")))
    cases = [
        (lambda: render(i.image, plain), fails(ValueError, "palette iterator broke")),
        (lambda: render(i.image, typeerror), fails(TypeError, "argument 'rgb_lookup': palette iterator broke")),
    ]
    return checked_calls(
        "palette_next_raises_midway", cases,
        watched={"plain": plain, "typeerror": typeerror, "image": i.image, **i.items}, arrays=[i.image],
    )  # fmt: skip


@scenario
def palette_iter_wrong_types(i):
    not_iterator = IteratedSequence(i.palette, iterator=lambda: 5)
    wrong_items = IteratedSequence(i.palette, iterator=lambda: iter([i.palette[0], 3.5]))
    cases = [
        (lambda: render(i.image, not_iterator), fails(TypeError, starts="argument 'rgb_lookup': ")),
        (lambda: render(i.image, wrong_items),
         fails(TypeError, "argument 'rgb_lookup': 'float' object cannot be converted to 'str'")),
    ]
    return checked_calls(
        "palette_iter_wrong_types", cases,
        watched={"not_iterator": not_iterator, "wrong_items": wrong_items, "image": i.image, **i.items},
        arrays=[i.image],
    )  # fmt: skip


# --- internal failures: each writes a report to fd 2


def out_of_bounds(index, length=4):
    return fails(PANIC_NAME, f"index out of bounds: the len is {length} but the index is {index}")


@scenario
def panic_index_out_of_range(i):
    cases = [(lambda: render(i.upper_bad, i.palette), out_of_bounds(7)),
             (lambda: render(i.lower_bad, i.palette), out_of_bounds(9))]  # fmt: skip
    return checked_calls(
        "panic_index_out_of_range", cases, panics=2,
        watched={"upper": i.upper_bad, "lower": i.lower_bad, "palette": i.palette, **i.items},
        arrays=[i.upper_bad, i.lower_bad],
    )  # fmt: skip


@scenario
def panic_in_a_pool_piece(i):
    pool_bad = i.big.copy()
    pool_bad[61, 17] = 40
    return checked_calls(
        "panic_in_a_pool_piece", [(lambda: render(pool_bad, i.palette), out_of_bounds(40))], panics=1,
        watched={"image": pool_bad, "palette": i.palette}, arrays=[pool_bad], dear=True,
    )  # fmt: skip


# The array changed in place while the palette is iterated: the call reads
# it as it is then, and fails; the array is put back afterwards.
IN_PLACE_CHANGES = [
    ("shape", lambda: np.zeros((2, 2), np.int64), (4,), RESHAPE_WARNING, "dimensionality"),
    ("dtype", lambda: np.zeros((2, 1), np.int64), np.int32, DTYPE_WARNING, "dtype"),
]


def _changed_during_call(attribute, make, during, warning, named):
    def path(i):
        array = make()
        run, sequence = _changing_run(array, attribute, during, warning, i.palette, named)
        return Path(
            f"panic_{attribute}_changed_during_call", run, faults=1, panics=1,
            watched={"image": array, "sequence": sequence, "palette": i.palette}, arrays=[array],
        )  # fmt: skip

    return path


for _change in IN_PLACE_CHANGES:
    scenario(_changed_during_call(*_change))


@scenario
def panic_registry_conflict(i):
    held = np.zeros((2, 2), np.int64)

    def borrowed_elsewhere():
        if registry.exclusive(held) != 0:
            raise PathMismatch("the exclusive borrow was not granted")
        try:
            fails(PANIC_NAME, contains="already borrowed").check(lambda: render(held, i.palette), PathMismatch)
        finally:
            registry.release_exclusive(held)

    return Path("panic_registry_conflict", borrowed_elsewhere, faults=1, panics=1,
                watched={"image": held, "palette": i.palette}, arrays=[held])  # fmt: skip


@scenario
def panic_allocation_fails(i):
    gigantic = np.broadcast_to(np.zeros(1, np.int64), (2, 10**13))
    # The size depends on how narrowly the frame stores its cells.
    return checked_calls(
        "panic_allocation_fails",
        [(lambda: render(gigantic, i.palette), fails(PANIC_NAME, starts="memory allocation of "))], panics=1,
        watched={"image": gigantic, "palette": i.palette},
    )  # fmt: skip


@scenario
def panic_resumed_from_len(i):
    resuming = IndexedSequence(i.palette, on_len=lambda: render(i.upper_bad, i.palette))
    # The inner call's report; resuming writes a banner, not a report.
    return checked_calls(
        "panic_resumed_from_len", [(lambda: render(i.image, resuming), out_of_bounds(7))], calls=2, faults=2,
        panics=1, watched={"image": i.image, "upper": i.upper_bad, "sequence": resuming, "palette": i.palette},
        arrays=[i.image, i.upper_bad], dear=True,
    )  # fmt: skip


@scenario
def panic_registry_unusable(i):
    poisoned = np.zeros((2, 2), np.int64)
    return checked_calls(
        "panic_registry_unusable",
        # Misspelt as callers expect.
        [(lambda: render(poisoned, i.palette), fails(PANIC_NAME, starts="Interal borrow checking API error: "))],
        panics=1, watched={"image": poisoned, "palette": i.palette}, fresh_process=True, exclusive_to_process=True,
    )  # fmt: skip


def _changing_run(array, attribute, during, warning, palette, named):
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
            fails(PANIC_NAME, contains=named).check(lambda: render(array, sequence), PathMismatch)
        finally:
            set_to(before)

    return run, sequence
