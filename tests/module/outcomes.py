"""How a call of the module ended, and what it must have ended as: the one
matcher that the rendering tests, the call scenarios and the hostile-input
oracle compare outcomes with."""

import numpy as np

import zorvane
from reference import ReferenceFailure, render_reference

PANIC_NAME = "PanicException"

_panic_class = None


def panic_exception_type():
    """The module's PanicException class, which it does not export: caught
    from a failing call the first time it is asked for (that call writes a
    failure report to fd 2), never at import."""
    global _panic_class
    if _panic_class is None:
        try:
            zorvane._colour_strings_with_newlines_quibrel(np.zeros((2, 1), np.int64), [])
        except BaseException as caught:  # noqa: BLE001 - the class is what we want
            _panic_class = type(caught)
    return _panic_class


def outcome_of(call):
    """("returned", value) or ("raised", error): every ending of `call()`."""
    try:
        return ("returned", call())
    except BaseException as error:  # noqa: BLE001 - every ending is compared
        return ("raised", error)


def _is_kind(error, kind):
    """`kind` is an exception class, or PANIC_NAME for the module's own."""
    return type(error).__name__ == kind if isinstance(kind, str) else type(error) is kind


class Expected:
    """One outcome: a result list, or an exception of a kind (exactly that
    class) with its message (the only argument), how the message starts or
    what it contains, or the very object that must pass through."""

    def __init__(self, result=None, kind=None, message=None, same=None, starts=None, contains=None):
        self.result, self.kind, self.message = result, kind, message
        self.same, self.starts, self.contains = same, starts, contains

    def __repr__(self):
        if self.kind is None:
            return f"Expected(result of {len(self.result)} strs)"
        return f"Expected({self.kind}, {self.message or self.starts or self.contains!r:.120})"

    def mismatch(self, outcome):
        """Why `outcome` (from `outcome_of`) is wrong, or None."""
        how, value = outcome
        if self.kind is None:
            if how != "returned":
                return f"raised {type(value).__name__}: {str(value)[:200]}, expected a result"
            if value != self.result:
                return f"result differs: {str(value)[:200]} vs {str(self.result)[:200]}"
            return None
        if how != "raised":
            return f"returned {str(value)[:200]}, expected {self.kind}"
        if not _is_kind(value, self.kind):
            return f"raised {type(value).__name__}: {str(value)[:200]}, expected {self}"
        if self.same is not None and value is not self.same:
            return f"a different {type(value).__name__} came out than went in"
        if self.message is not None and value.args != (self.message,):
            return f"arguments {value.args!r:.200}, expected ({self.message[:200]!r},)"
        text = value.args[0] if value.args and isinstance(value.args[0], str) else str(value)
        if self.starts is not None and not text.startswith(self.starts):
            return f"message {text[:200]!r} does not start with {self.starts!r}"
        if self.contains is not None and self.contains not in text:
            return f"message {text[:200]!r} lacks {self.contains!r}"
        return None

    def check(self, call, failure=AssertionError):
        """Makes the call and raises `failure` when it ends otherwise. The
        error is judged inside its except clause and dropped there, as the
        leak measures expect of a caller: kept longer, a resumed
        PanicException (with the frames of its traceback) was seen to grow
        the malloc heap by about 150 KB over a few thousand runs."""
        try:
            result = call()
        except BaseException as error:  # noqa: BLE001 - every ending is compared
            problem = self.mismatch(("raised", error))
            if problem is not None:
                raise failure(problem) from error
            return
        problem = self.mismatch(("returned", result))
        if problem is not None:
            raise failure(problem)


def as_the_reference_renders(image, palette):
    """What the module must do with an accepted image: the reference's cells,
    or the PanicException that names the reference's first bad lookup."""
    try:
        return Expected(result=render_reference(image, palette))
    except ReferenceFailure as failure:
        return Expected(kind=PANIC_NAME, message=str(failure))


def expect_same_as_reference(image, palette):
    """Calls the module and checks it against the reference, failure included."""
    as_the_reference_renders(image, palette).check(
        lambda: zorvane._colour_strings_with_newlines_quibrel(image, palette)
    )
