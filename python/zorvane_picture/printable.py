"""Names made safe to print: a file's name is whatever the file system
holds, escape sequences and all, and reaches the terminal in titles and
messages. Apart from the picture code so that the viewer's usage errors can
escape a name without loading Pillow."""

from __future__ import annotations


def shown_name(name: str) -> str:
    """`name` with control characters escaped, safe to print in one line."""
    if name.isprintable():
        return name
    return "".join(character if character.isprintable() else character.encode("unicode_escape").decode("ascii")
                   for character in name)  # fmt: skip
