"""How pictures are drawn: in half blocks (two pixels a cell, anywhere), or
with their real pixels through one of the terminal picture protocols.

- kitty.py: kitty's graphics protocol (kitty, WezTerm, Ghostty, Konsole);
- iterm2.py: iTerm2's inline images (iTerm2, WezTerm, mlterm, VS Code);
- sixel.py: DEC sixel images, made by the engine (xterm -ti vt340, foot,
  mlterm, Windows Terminal, Konsole, VS Code);
- tmux.py: sequences wrapped for tmux to pass to the terminal outside it;
- sizes.py: a picture's size in pixels and its footprint in cells;
- screen.py: drawing them in place, stills and animations alike.

This module only names them, so that the command line reads them without
loading anything.
"""

from __future__ import annotations

import os
from typing import Literal

#: How a picture is drawn; "auto" asks the terminal (terminal/detect.py).
Protocol = Literal["auto", "kitty", "iterm2", "sixel", "half"]
#: A protocol once "auto" is resolved.
Drawing = Literal["kitty", "iterm2", "sixel", "half"]
#: Names accepted for each, timg's one letters among them.
PROTOCOL_NAMES: dict[str, Protocol] = {
    "auto": "auto",
    "kitty": "kitty",
    "k": "kitty",
    "iterm2": "iterm2",
    "i": "iterm2",
    "sixel": "sixel",
    "s": "sixel",
    "half": "half",
    "h": "half",
}
#: The environment variable that sets the default protocol.
PROTOCOL_VARIABLE = "ZORVANE_PROTOCOL"


def protocol_of(name: str) -> Protocol:
    """The protocol `name` means (see PROTOCOL_NAMES), or ValueError."""
    try:
        return PROTOCOL_NAMES[name.lower()]
    except (KeyError, AttributeError):
        choices = "auto, kitty, iterm2, sixel, half (or k, i, s, h)"
        raise ValueError(f"protocol must be one of {choices}, not {name!r}") from None


def default_protocol() -> Protocol:
    """ZORVANE_PROTOCOL's protocol where it names one, else "auto"."""
    try:
        return protocol_of(os.environ.get(PROTOCOL_VARIABLE, "auto"))
    except ValueError:
        return "auto"
