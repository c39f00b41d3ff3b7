"""Text measured as a terminal lays it out: in columns, not characters.

East Asian wide and fullwidth characters take two columns, combining marks
and format characters none, every other printable character one: what
wcwidth() says in a UTF-8 locale for the names the viewer prints. Titles
are short, so a loop per character costs nothing here.
"""

from __future__ import annotations

import unicodedata

_ZERO_WIDTH = frozenset({"Mn", "Me", "Cf"})
_SOFT_HYPHEN = "\u00ad"  # a format character that terminals show, one column wide


def character_columns(character: str) -> int:
    """The columns one printable character takes."""
    if unicodedata.category(character) in _ZERO_WIDTH and character != _SOFT_HYPHEN:
        return 0
    return 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1


def fit_columns(text: str, columns: int, pad: bool = False) -> str:
    """The start of `text` that fits in `columns` columns, with a wide
    character that would straddle the edge left out; `pad` fills it with
    spaces to exactly `columns`."""
    used = 0
    end = 0
    for end, character in enumerate(text, 1):
        width = character_columns(character)
        if used + width > columns:
            end -= 1
            break
        used += width
    return text[:end] + " " * (columns - used) if pad else text[:end]
