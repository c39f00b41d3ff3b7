"""Messages under memory pressure: a foreign text of hundreds of megabytes (a
keyword name, an error's message, a type's name, a resumed panic's message)
in a process with far less memory left must not end the process; the call
raises, and the message says where the text was cut."""

import json
import re

import pytest

from child_python import run_python

HUGE = 300_000_000

# The huge text is made first; then the address space is capped to leave
# about half of it free, so that no copy of the text can be made.
SETUP = f"""
import json, os, resource, sys, numpy as np, zorvane
from hostile_sequences import IteratedSequence, raises
f = zorvane._colour_strings_with_newlines_quibrel
image = np.zeros((2, 1), np.int64)
huge = "x" * {HUGE}
try:
    f(np.array([[9], [0]], np.int64), [])
except BaseException as e:
    PanicException = type(e)
class Huge:
    pass
Huge.__qualname__ = huge
# Python's own printing of the resumed panic is not what is tested here.
sys.stderr = open(os.devnull, "w")
with open("/proc/self/statm") as statm:
    used = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + 150_000_000, resource.RLIM_INFINITY))
try:
    CALL
except BaseException as e:
    text = str(e)
    print(json.dumps([type(e).__name__, len(text), text[:100], text[-100:]]))
print("survived")
"""

CUT = rf"\[\.\.\. {HUGE - 65536} more characters\]"


@pytest.mark.parametrize(
    "call, exception, start, end",
    [
        (
            "f(image, ['a'], **{huge: 1})",
            "TypeError",
            "_colour_strings_with_newlines_quibrel() got an unexpected keyword argument 'xxx",
            rf"x {CUT}'",
        ),
        (
            "f(image, IteratedSequence(['a'], on_iter=raises(TypeError(huge))))",
            "TypeError",
            "argument 'rgb_lookup': xxx",
            rf"x {CUT}",
        ),
        (
            "f(image, [Huge()])",
            "TypeError",
            "argument 'rgb_lookup': 'xxx",
            rf"x {CUT}' object cannot be converted to 'str'",
        ),
        (
            "f(image, IteratedSequence(['a'], on_len=raises(PanicException(huge))))",
            "PanicException",
            "xxx",
            rf"x {CUT}",
        ),
    ],
    ids=["keyword name", "error message", "type name", "resumed panic"],
)
def test_huge_foreign_text_in_a_message_under_a_memory_cap(call, exception, start, end):
    result = run_python(SETUP.replace("CALL", call), timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    summary, survived = result.stdout.splitlines()
    name, length, head, tail = json.loads(summary)
    assert name == exception
    assert length < 70_000
    assert head.startswith(start), head
    assert re.search(end + "$", tail), tail
    assert survived == "survived"


def test_short_texts_are_never_cut(render):
    keyword = "k" * 65536
    try:
        render(None, [], **{keyword: 1})
    except TypeError as error:
        assert str(error).endswith(f"'{keyword}'")
    else:
        raise AssertionError("the call accepted an unknown keyword")
