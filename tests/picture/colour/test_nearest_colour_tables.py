"""The nearest-colour tables compiled into the engine: the ones the script
that makes them computes (with NumPy's CIEDE2000), and each cell's entry
the nearest by the tests' own one-colour-at-a-time CIEDE2000."""

import importlib.util
from pathlib import Path

import numpy as np
import pytest

import colour_reference
from zorvane_picture import _engine
from zorvane_picture.colour.terminal_palette import TABLE_CELLS, table

SCRIPT = Path(__file__).resolve().parents[3] / "scripts" / "nearest_colour_tables.py"


def tables_script():
    spec = importlib.util.spec_from_file_location("nearest_colour_tables", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize("system", ["256", "16"])
def test_the_engines_table_is_the_one_the_script_computes(system):
    expected = tables_script().build_table(system)
    assert np.array_equal(np.frombuffer(table(system), np.uint8), expected)


@pytest.mark.parametrize(
    "system, numbers", [("256", range(16, 256)), ("16", range(16))], ids=["256", "16"]
)
@pytest.mark.parametrize("cell", [0, 1, 4095, 4096 * 17 + 64 * 9 + 33, 123456, TABLE_CELLS - 1])
def test_a_cell_holds_the_entry_nearest_its_middle(system, numbers, cell):
    middle = tuple(((cell >> shift) & 63) * 4 + 1.5 for shift in (12, 6, 0))
    distances = colour_reference.distances(middle, numbers)
    assert table(system)[cell] == min(distances, key=distances.get)


def test_the_tables_are_read_in_place_and_cannot_be_written():
    assert _engine.NEAREST_COLOURS.readonly
    assert len(_engine.NEAREST_COLOURS) == 2 * TABLE_CELLS
    with pytest.raises(TypeError):
        _engine.NEAREST_COLOURS[0] = 1
