"""What goes wrong, told to the user: the picture errors every room raises,
and names made safe to print in them. A file's name is whatever the file
system holds, escape sequences and all, and reaches the terminal in titles
and messages. Loads nothing, so that the viewer's usage errors can escape a
name without Pillow."""

from __future__ import annotations


class PictureError(Exception):
    """A picture that cannot be shown; the message is one line, meant for the user."""


class BrokenPicture(PictureError):
    """A file whose data is broken or cut short."""


def shown_name(name: str) -> str:
    """`name` with control characters escaped, safe to print in one line."""
    if name.isprintable():
        return name
    return "".join(character if character.isprintable() else character.encode("unicode_escape").decode("ascii")
                   for character in name)  # fmt: skip


def one_line(error: BaseException) -> str:
    """An exception's message on one line, or its type's name."""
    return " ".join(str(error).split()) or type(error).__name__
