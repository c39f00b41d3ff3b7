"""Hostile input: random images (every dtype, byte order and layout),
palettes (odd, huge, empty and non-text entries, lone surrogates) and
sequence objects whose methods raise, answer wrongly, re-enter the module
or change the array in place during the call. Each call must end exactly as
the oracle in hostile_cases.py says, and afterwards the array must be free
to borrow exclusively.

The cases that change the array in place (reshape, resize, dtype swap) run
in a child process, so that a crash there fails one test, not the suite."""

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from child_python import run_python
from hostile_cases import run_case
from hostile_sequences import IteratedSequence
from reference import render_reference
from registry import can_borrow_exclusively, exclusive_answer

SLOW_IS_FINE = dict(
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.large_base_example],
)


@settings(max_examples=500, **SLOW_IS_FINE)
@given(data=st.data())
def test_hostile_calls_end_as_the_oracle_says(data):
    run_case(data, mutate=False)


MUTATING = """
import sys
from hypothesis import HealthCheck, given, settings, strategies as st
import hostile_cases

print("table cases:", hostile_cases.run_mutation_table())

@settings(max_examples={examples}, deadline=None, database=None,
          suppress_health_check=list(HealthCheck))
@given(data=st.data())
def mutating(data):
    hostile_cases.run_case(data, mutate=True)

mutating()
print("ok")
"""


def test_in_place_changes_during_the_call_in_a_child_process():
    result = run_python(MUTATING.format(examples=500), timeout=600)
    assert result.returncode == 0 and result.stdout.rstrip().endswith("ok"), (
        f"exit status {result.returncode}\n{result.stdout[-6000:]}\n{result.stderr[-6000:]}"
    )


@pytest.mark.parametrize(
    "image, change",
    [
        (np.zeros((0, 0), np.int64), None),  # an empty array has no extent to overlap
        (np.zeros((2, 0), np.int64), None),
        (np.zeros((2, 2), np.int64), lambda a: a.resize((64, 64), refcheck=False)),  # new memory
    ],
)
def test_the_array_a_call_reads_is_never_free_to_write(render, image, change):
    seen = []

    def change_then_probe():
        if change:
            change(image)
        seen.append(exclusive_answer(image))

    assert render(image, IteratedSequence(["p"], on_iter=change_then_probe)) == render_reference(image, ["p"])
    assert seen == [-1]
    assert can_borrow_exclusively(image)
