"""Rich's memoised helpers (style parsing, colour downgrades, ANSI codes,
cell widths) emptied, for figures of a first picture in a fresh process."""

from __future__ import annotations

from collections.abc import Iterator
from typing import Any

import rich.cells
import rich.color
import rich.segment
import rich.style
import rich.text

_MODULES = (rich.style, rich.color, rich.segment, rich.cells, rich.text)


def _memoised() -> Iterator[Any]:
    for module in _MODULES:
        for value in vars(module).values():
            for member in vars(value).values() if isinstance(value, type) else [value]:
                function = getattr(member, "__func__", member)  # class and static methods
                if hasattr(function, "cache_clear"):
                    yield function


def clear() -> None:
    for function in _memoised():
        function.cache_clear()


def cached_entries() -> int:
    """How many entries the caches hold now: 0 right after clear()."""
    return sum(function.cache_info().currsize for function in _memoised())
