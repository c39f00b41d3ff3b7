"""SGR parameters of palette texts in each colour system, as Rich renders them.

Rich downgrades a colour to the console's colour system when it renders a
style; the direct writer must give each cell the same codes, so both take
them from here (or from Rich itself, for the Rich path) and the tests hold
the two against each other.
"""

from __future__ import annotations

from rich.color import Color, ColorSystem


#: Names accepted for a colour system, as Rich names them, plus "16".
COLOUR_SYSTEMS: dict[str, ColorSystem] = {
    "truecolor": ColorSystem.TRUECOLOR,
    "256": ColorSystem.EIGHT_BIT,
    "standard": ColorSystem.STANDARD,
    "16": ColorSystem.STANDARD,
}

_CACHE_LIMIT = 65_536
# (colour system, palette text) -> (foreground codes, background codes).
_codes: dict[tuple[ColorSystem, str], tuple[str, str]] = {}


def colour_system(name: str | ColorSystem) -> ColorSystem:
    """The Rich colour system `name` means ("truecolor", "256", "standard" or "16")."""
    if isinstance(name, ColorSystem):
        return name
    try:
        return COLOUR_SYSTEMS[name]
    except KeyError:
        raise ValueError(f"colour system must be one of {', '.join(COLOUR_SYSTEMS)}, not {name!r}") from None


def _rich_codes(text: str, system: ColorSystem) -> tuple[str, str]:
    colour = Color.parse(text).downgrade(system)
    return ";".join(colour.get_ansi_codes(True)), ";".join(colour.get_ansi_codes(False))


def entry_codes(palette: list[str], system: ColorSystem) -> tuple[list[str], list[str]]:
    """Per palette entry, the SGR parameters that colour the foreground and
    the background in `system` (a transparent entry gets "39" and "49")."""
    foreground: list[str] = []
    background: list[str] = []
    for text in palette:
        codes = _codes.get((system, text))
        if codes is None:
            if system is ColorSystem.TRUECOLOR and len(text) == 7 and text[0] == "#":
                # What Rich makes of "#rrggbb" in truecolor, without parsing it.
                value = int(text[1:], 16)
                rgb = f"{value >> 16};{(value >> 8) & 0xFF};{value & 0xFF}"
                codes = (f"38;2;{rgb}", f"48;2;{rgb}")
            else:
                codes = _rich_codes(text, system)
            if len(_codes) >= _CACHE_LIMIT:
                _codes.clear()
            _codes[system, text] = codes
        foreground.append(codes[0])
        background.append(codes[1])
    return foreground, background

