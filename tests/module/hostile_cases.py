"""Hostile inputs for the module and an oracle that says how each call must
end: images of every dtype, byte order and layout, palettes of odd texts
and non-texts, and sequence objects whose __len__, __iter__ and __next__
raise, return the wrong things, re-enter the module, or change the array in
place while the call holds it.

A hostile sequence (Hostile, in hostile_sequences.py, doing the ACTIONS
below) logs what each of its methods did, in the order the module called
them; the oracle replays that log against the rules of the call (and the
array as it is afterwards) to predict the one right outcome, and checks that
the module called the methods in the order it must, and not at all when the
image was refused."""

import warnings

import numpy as np
from hypothesis import strategies as st

import zorvane
import registry
from hostile_sequences import NOTHING, Hostile, LoggingIterator, LyingStr, raises
from layouts import LAYOUTS, layout
from outcomes import PANIC_NAME, Expected, as_the_reference_renders, outcome_of, panic_exception_type
from reference import render_reference

render = zorvane._colour_strings_with_newlines_quibrel

TARGET = "ndarray[int64, ndim=2]"
INNER_PANIC = "index out of bounds: the len is 1 but the index is 7"

_panic_subclass = None


def panic_subclass():
    """A subclass of PanicException raised by Python code: an ordinary error
    to the module. Made when first raised, as the class it derives from is."""
    global _panic_subclass
    if _panic_subclass is None:
        _panic_subclass = type("PanicSubclass", (panic_exception_type(),), {})
    return _panic_subclass


class Oddball(BaseException):
    """Not an Exception: must still pass through untouched."""


# ---------------------------------------------------------------- images

def accepted(image):
    return isinstance(image, np.ndarray) and image.ndim == 2 and image.dtype == np.dtype(np.int64)


REFUSED_KINDS = ["big_endian", "int32", "uint64", "float64", "object", "bool", "structured", "timedelta", "one_dim", "three_dim", "list"]


@st.composite
def images(draw, palette_size=4):
    """An image, mostly accepted, with values mostly inside the palette."""
    rows = draw(st.integers(0, 7))
    cols = draw(st.integers(0, 5))
    value = st.integers(0, palette_size - 1) if palette_size else st.integers(-3, 3)
    values = draw(st.lists(value, min_size=rows * cols, max_size=rows * cols))
    if values and draw(st.integers(0, 3)) == 0:
        values[draw(st.integers(0, len(values) - 1))] = draw(st.integers(-(2**63), 2**63 - 1))
    base = np.array(values, np.int64).reshape(rows, cols)
    if draw(st.integers(0, 9)) == 0:
        kind = draw(st.sampled_from(REFUSED_KINDS))
        return _refused(base, kind)
    return layout(base, draw(st.sampled_from(LAYOUTS)))


def _refused(base, kind):
    if kind == "big_endian":
        return base.astype(">i8")
    if kind in ("int32", "uint64", "float64", "object", "bool"):
        return base.astype(kind)
    if kind == "structured":
        packed = np.zeros(base.shape, dtype=[("tag", "i1"), ("value", "<i8")])
        packed["value"] = base
        return packed
    if kind == "timedelta":
        return base.astype("m8[s]")
    if kind == "one_dim":
        return base.ravel()
    if kind == "three_dim":
        return base[..., None]
    return base.tolist()


# ---------------------------------------------------------------- palettes

HUGE = "\u2588" * (1 << 20)  # about a megabyte of text in one entry
ODD_TEXTS = ["", "\x00", "caf\u00e9", "\u65e5\u672c\u8a9e", "\U0001f600\U0001f3a8", "a\nb", "\udc80", "x\ud800y", HUGE]
NON_TEXTS = [5, 3.5, b"bytes", None, ("t",)]


def texts():
    return st.one_of(
        st.text(max_size=5),
        st.sampled_from(ODD_TEXTS[:-1]),
        st.builds(LyingStr, st.text(max_size=3)),
    )


@st.composite
def entries(draw, size):
    """`size` palette entries: texts, rarely a non-text or a huge one."""
    items = draw(st.lists(texts(), min_size=size, max_size=size))
    if items and draw(st.integers(0, 9)) == 0:
        items[draw(st.integers(0, size - 1))] = draw(st.sampled_from(NON_TEXTS))
    if items and draw(st.integers(0, 15)) == 0:
        items[draw(st.integers(0, size - 1))] = HUGE
    return items


CONTAINERS = ["list", "tuple", "numpy_str"]


def plain_container(items, kind):
    if kind == "tuple":
        return tuple(items)
    if kind == "numpy_str" and items and all(type(i) is str and _encodable(i) and "\x00" not in i for i in items):
        return np.array(items)
    return list(items)


def _encodable(text):
    try:
        text.encode()
    except UnicodeEncodeError:
        return False
    return True


# ---------------------------------------------------------------- what hostile sequences do

def _raise_panic_subclass(owner):
    raise panic_subclass()("made by Python")


def _return(value):
    return lambda owner: value


def _quietly(change):
    """Runs an in-place change of the image; NumPy may refuse it (a view, a
    non-contiguous array), which leaves the image as it was."""

    def action(owner):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            try:
                change(owner.image)
            except (ValueError, AttributeError, TypeError):
                pass
        return NOTHING

    return action


def _reshape(array):
    rows, cols = array.shape if array.ndim == 2 else (1, array.size)
    array.shape = (cols, rows)


def _flatten(array):
    array.shape = (array.size,)


def _resize_bigger(array):
    array.resize((array.shape[0] + 3 if array.ndim else 3, 6), refcheck=False)


def _resize_smaller(array):
    array.resize((2, 1), refcheck=False)


def _resize_flat(array):
    array.resize((5,), refcheck=False)


def _retype(array):
    array.dtype = np.int32


def _reenter_good(owner):
    image = np.array([[0, 1], [1, 0]], np.int64)
    palette = ["inner0", "inner1"]
    try:
        result = render(image, palette)
    except BaseException as error:  # noqa: BLE001
        owner.problems.append(f"good inner call raised {error!r}")
    else:
        if result != render_reference(image, palette):
            owner.problems.append(f"good inner call gave {result!r}")
    return NOTHING


def _reenter_same_image(owner):
    """The outer image again, as it is now: a second read borrow of it."""
    palette = [f"same{i}" for i in range(8)]
    expected = predict_plain(owner.image, palette)
    problem = expected.mismatch(call(owner.image, palette))
    if problem:
        owner.problems.append(f"inner call on the outer image: {problem}")
    return NOTHING


def _reenter_bad(owner):
    try:
        render(owner.image, ["x"], "extra")
    except TypeError:
        return NOTHING
    owner.problems.append("a call with three arguments did not raise TypeError")
    return NOTHING


def _reenter_panic_caught(owner):
    try:
        render(np.array([[7], [0]], np.int64), ["x"])
    except panic_exception_type() as error:
        if error.args != (INNER_PANIC,):
            owner.problems.append(f"inner failure said {error.args!r}")
        return NOTHING
    owner.problems.append("the inner call did not fail")
    return NOTHING


def _reenter_panic_through(owner):
    render(np.array([[7], [0]], np.int64), ["x"])
    return NOTHING


def _probe_exclusive(owner):
    """While the call holds a read borrow, nobody may write."""
    image = owner.image
    if not isinstance(image, np.ndarray):
        return NOTHING
    got = registry.exclusive_answer(image)
    if got == 0:
        owner.problems.append("an exclusive borrow was granted during the call")
    elif got != (-1 if image.flags.writeable else -2):
        owner.problems.append(f"exclusive borrow answered {got}")
    return NOTHING


ACTIONS = {
    "raise_value": raises(ValueError, "hostile"),
    "raise_type": raises(TypeError, "hostile"),
    "raise_type_subclass": raises(type("TypeErrorSubclass", (TypeError,), {}), "hostile"),
    "raise_stop": raises(StopIteration, "hostile"),
    "raise_oddball": raises(Oddball, "hostile"),
    "raise_panic_subclass": _raise_panic_subclass,
    "return_text": _return("twelve"),
    "return_negative": _return(-1),
    "return_huge": _return(2**70),
    "return_float": _return(1.5),
    "return_int": _return(5),
    "return_bytes": _return(b"bytes"),
    "return_surrogate": _return("lone\udc80"),
    "return_text_item": _return("stray"),
    "reshape": _quietly(_reshape),
    "flatten": _quietly(_flatten),
    "resize_bigger": _quietly(_resize_bigger),
    "resize_smaller": _quietly(_resize_smaller),
    "resize_flat": _quietly(_resize_flat),
    "retype": _quietly(_retype),
    "reenter_good": _reenter_good,
    "reenter_same_image": _reenter_same_image,
    "reenter_bad": _reenter_bad,
    "reenter_panic_caught": _reenter_panic_caught,
    "reenter_panic_through": _reenter_panic_through,
    "probe_exclusive": _probe_exclusive,
}

MUTATIONS = ["reshape", "flatten", "resize_bigger", "resize_smaller", "resize_flat", "retype"]
HARMLESS = ["reenter_good", "reenter_same_image", "reenter_bad", "reenter_panic_caught", "probe_exclusive"]
LEN_ACTIONS = ["raise_value", "raise_type", "raise_oddball", "raise_panic_subclass", "return_text", "return_negative", "return_huge", "return_float", "reenter_panic_through"]
ITER_ACTIONS = ["raise_value", "raise_type", "raise_type_subclass", "raise_oddball", "raise_panic_subclass", "return_int", "reenter_panic_through"]
NEXT_ACTIONS = ["raise_value", "raise_type", "raise_stop", "raise_oddball", "return_int", "return_bytes", "return_surrogate", "return_text_item", "reenter_panic_through"]


@st.composite
def plans(draw, size, mutate):
    """What each method of a hostile sequence does: mostly harmless work
    (re-entering the module, probing the registry), sometimes a wrong
    answer, and with `mutate` an in-place change of the image."""
    extra = MUTATIONS if mutate else []

    def actions(endings):
        harmless = st.lists(st.sampled_from(HARMLESS + extra), max_size=2)
        chosen = draw(harmless)
        if draw(st.integers(0, 5)) == 0:
            chosen.append(draw(st.sampled_from(endings)))
        return chosen

    plan = {"len": actions(LEN_ACTIONS), "iter": actions(ITER_ACTIONS)}
    for at in draw(st.sets(st.integers(0, size), max_size=2)):
        plan[f"next@{at}"] = actions(NEXT_ACTIONS)
    return plan


# ---------------------------------------------------------------- the oracle

def refused_image(image):
    return Expected(
        kind=TypeError,
        message=f"argument 'theimage': '{type(image).__qualname__}' object cannot be converted to '{TARGET}'",
    )


def passed_through(error):
    """What an error raised by the palette's own methods becomes."""
    if type(error) is panic_exception_type():
        return Expected(kind=PANIC_NAME, message=error.args[0])  # resumed, not raised anew
    if type(error) is TypeError:
        return Expected(kind=TypeError, message=f"argument 'rgb_lookup': {error}")
    return Expected(kind=type(error), same=error)


def item_refusal(item):
    if not isinstance(item, str):
        return Expected(
            kind=TypeError,
            message=f"argument 'rgb_lookup': '{type(item).__qualname__}' object cannot be converted to 'str'",
        )
    if not _encodable(item):
        return Expected(kind=UnicodeEncodeError)
    return None


def after_palette(image, palette):
    """The outcome once the palette is taken: the array is read as it is
    now, whatever Python code did to it meanwhile."""
    if image.ndim != 2:
        return Expected(kind=PANIC_NAME, contains="dimensionality")
    if image.dtype != np.dtype(np.int64):
        return Expected(kind=PANIC_NAME, contains="dtype")
    return as_the_reference_renders(image, palette)


def predict_plain(image, palette):
    """For a list, tuple or NumPy array of str: no methods of ours run."""
    if not accepted(image):
        return refused_image(image)
    if isinstance(palette, str):
        return Expected(kind=TypeError, starts="argument 'rgb_lookup': ")
    taken = []
    for item in palette:
        refusal = item_refusal(item)
        if refusal:
            return refusal
        taken.append(item[:])
    return after_palette(image, taken)


def predict_hostile(image_before_was_accepted, image_before, sequence):
    """Replays the hostile sequence's log; also checks the order of calls."""
    log = sequence.log
    if not image_before_was_accepted:
        assert log == [], "the palette was touched although the image was refused"
        return refused_image(image_before)
    methods = [event.method for event in log]
    assert methods[:1] == ["len"], methods
    length = log[0]
    if length.raised is not None and type(length.raised) is panic_exception_type():
        assert len(log) == 1, "the call went on after a failure let through __len__"
        return Expected(kind=PANIC_NAME, message=length.raised.args[0])
    # The length is a hint: its errors are dropped, except what is not an
    # Exception (and no PanicException subclass), such as Ctrl-C.
    if length.raised is not None and not isinstance(length.raised, (Exception, panic_exception_type())):
        assert len(log) == 1, "the call went on after __len__ raised what is not an Exception"
        return passed_through(length.raised)
    assert methods[:2] == ["len", "iter"], methods
    assert all(m == "next" for m in methods[2:]), methods
    started = log[1]
    if started.raised is not None:
        assert len(log) == 2
        return passed_through(started.raised)
    if not isinstance(started.returned, LoggingIterator):
        assert len(log) == 2
        name = type(started.returned).__qualname__
        return Expected(kind=TypeError, message=f"argument 'rgb_lookup': iter() returned non-iterator of type '{name}'")
    taken = []
    for position, event in enumerate(log[2:]):
        last = position == len(log) - 3
        if event.raised is not None:
            assert last, "the call went on iterating after an error"
            if type(event.raised) is StopIteration:
                break
            return passed_through(event.raised)
        refusal = item_refusal(event.returned)
        if refusal:
            assert last, "the call went on iterating after a refused item"
            return refusal
        taken.append(event.returned[:])
    else:
        raise AssertionError("the palette's iterator was not run to its end")
    return after_palette(sequence.image, taken)


def call(image, palette):
    return outcome_of(lambda: render(image, palette))


def check_borrowable(*arrays):
    if not registry.exists():
        return  # no call of this process has borrowed an array yet
    for array in arrays:
        if isinstance(array, np.ndarray) and array.flags.writeable:
            assert registry.can_borrow_exclusively(array), "a read borrow outlived the call"


REFUSED_PALETTES = [
    "a str",
    {"x": 1},
    {"x", "y"},
    5,
    None,
]


def run_case(data, mutate):
    """Draws one call, makes it, and checks it against the oracle."""
    palette_size = data.draw(st.sampled_from([0, 1, 2, 3, 4, 5, 6, 2, 3, 4]), label="palette size")
    items = data.draw(entries(palette_size), label="entries")
    image = data.draw(images(palette_size), label="image")
    was_accepted = accepted(image)
    form = data.draw(st.sampled_from(["hostile"] * 4 + CONTAINERS + ["refused"]), label="form")
    if form == "hostile":
        sequence = Hostile(items, data.draw(plans(len(items), mutate), label="plan"), ACTIONS, image)
        outcome = call(image, sequence)
        expected = predict_hostile(was_accepted, image, sequence)
        assert sequence.problems == [], sequence.problems
    elif form == "refused":
        palette = data.draw(st.sampled_from(REFUSED_PALETTES), label="palette")
        expected = refused_image(image) if not was_accepted else Expected(kind=TypeError, starts="argument 'rgb_lookup': ")
        outcome = call(image, palette)
    else:
        palette = plain_container(items, form)
        expected = predict_plain(image, palette)
        outcome = call(image, palette)
    problem = expected.mismatch(outcome)
    assert problem is None, problem
    check_borrowable(image)


def run_mutation_table():
    """Every in-place change from every method, on an array that NumPy lets
    change: whatever happens, the call reads the array as it is at the end."""
    cases = 0
    for action in MUTATIONS:
        for hook in ["len", "iter", "next@0", "next@2"]:
            for chaser in [[], ["reenter_same_image"], ["probe_exclusive"]]:
                image = (np.arange(12, dtype=np.int64).reshape(4, 3) * 5) % 3
                sequence = Hostile(["c0", "c1", "c2"], {hook: [action, *chaser]}, ACTIONS, image)
                outcome = call(image, sequence)
                expected = predict_hostile(True, image, sequence)
                assert sequence.problems == [], (action, hook, sequence.problems)
                problem = expected.mismatch(outcome)
                assert problem is None, (action, hook, problem)
                check_borrowable(image)
                cases += 1
    return cases
