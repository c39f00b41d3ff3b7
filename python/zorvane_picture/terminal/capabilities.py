"""What the terminal can show, learnt from the environment: its colour system.

Read even when the output is redirected: the picture was asked for, and is
meant for the terminal it will reach. Where the terminal was asked who it
is (XTVERSION), its answer says more than TERM: see answered_color_system().
"""

from __future__ import annotations

import os
import re

from ..options import ColorSystem

#: TERM values of terminals that show every 24-bit colour whatever COLORTERM
#: says (it is often lost over ssh and sudo): terminfo's direct-colour
#: entries (xterm-direct, kitty-direct, tmux-direct, xterm-direct256, ...),
#: and the names that only these terminals set.
_TRUECOLOR_TERMS = re.compile(r".+-direct\d*|xterm-kitty|xterm-ghostty|alacritty|wezterm|foot|foot-extra")


def detect_color_system() -> ColorSystem:
    """The colour system the terminal shows, read from COLORTERM and TERM,
    even when the output is redirected: the picture was asked for. As Rich
    reads them, and with the terminals whose TERM says truecolor."""
    if os.environ.get("COLORTERM", "").strip().lower() in ("truecolor", "24bit"):
        return "truecolor"
    term = os.environ.get("TERM", "").strip().lower()
    if _TRUECOLOR_TERMS.fullmatch(term):
        return "truecolor"
    return "256" if term.rpartition("-")[2] in ("256color", "kitty") else "16"


#: XTVERSION's answers of terminals that draw every 24-bit colour: xterm
#: from patch 331, which draws direct colours as they are (before, it took
#: the nearest of its 256), and the others in every version that answers.
_TRUECOLOR_VERSIONS = re.compile(
    r"XTerm\((\d{1,9})\)|(kitty|foot|WezTerm|iTerm2|ghostty|mlterm|Konsole|VTE|contour|mintty)\b.*", re.IGNORECASE
)
_FIRST_DIRECT_XTERM = 331


def answered_color_system(version: str) -> ColorSystem | None:
    """Truecolor where the name and version a terminal answered to
    XTVERSION say it draws every colour; None where they say nothing."""
    found = _TRUECOLOR_VERSIONS.match(version)
    if found is None:
        return None
    if found.group(1) is not None and int(found.group(1)) < _FIRST_DIRECT_XTERM:
        return None
    return "truecolor"
