"""Sequences for the terminal outside tmux.

tmux draws its panes itself and drops sequences it does not know; one
wrapped in its DCS passthrough is handed to the terminal outside as it is,
where the pane's allow-passthrough option is on (tmux 3.3 and later; it is
off by default: `set -g allow-passthrough on` in ~/.tmux.conf). tmux 3.3
drops, silently, a sequence that fills its input buffer of 1 MiB: a sixel
or iTerm2 picture sent whole must stay under it; kitty's chunks do.
"""

from __future__ import annotations

from collections.abc import Callable

from .sequences import ESC, ST

#: What opens a sequence for tmux to pass on.
PASSTHROUGH_START = ESC + b"Ptmux;"
#: The longest sequence sent through tmux: tmux 3.3a passes 1048570 bytes
#: of one and drops 1048576; a margin for other versions' counting.
PASSTHROUGH_LIMIT = 1_000_000


def passthrough(sequence: bytes) -> bytes:
    """`sequence` wrapped for tmux's passthrough: every ESC inside doubled."""
    return PASSTHROUGH_START + sequence.replace(ESC, ESC + ESC) + ST


def unwrapped(sequence: bytes) -> bytes:
    """`sequence` as it is: for a terminal reached without tmux."""
    return sequence


def wrapping(tmux: bool) -> Callable[[bytes], bytes]:
    """How sequences reach the terminal: through tmux's passthrough, or as they are."""
    return passthrough if tmux else unwrapped
