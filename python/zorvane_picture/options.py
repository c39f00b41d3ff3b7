"""How a picture is to be drawn: one frozen set of options for every path.

The names are checked once, here, so that the pipeline can trust them. The
records here and along the viewer's way are NamedTuples made by keywords:
Python's dataclasses would cost the viewer a tenth of its start-up to load.
"""

from __future__ import annotations

import operator
import os
import re
from collections.abc import Callable
from typing import Any, ForwardRef, Literal, NamedTuple, TypedDict, TypeVar, get_args

#: The colour systems a picture can be drawn in: every 24-bit colour, the
#: xterm 256-colour palette, or the 16 standard colours.
ColorSystem = Literal["truecolor", "256", "16"]
#: How pixels are spread over a reduced palette, where one is used.
Dither = Literal["none", "ordered", "diffusion", "auto"]
#: How a picture is resized: "auto" averages when shrinking and, when
#: enlarging, keeps pixel art sharp (nearest) and photos smooth (Lanczos).
Resample = Literal["auto", "nearest", "box", "bilinear", "hamming", "bicubic", "lanczos"]
#: How a picture is reduced to `colors` colours when asked to be.
Quantizer = Literal["fastoctree", "mediancut"]
RGB = tuple[int, int, int]

#: Names accepted for a colour system: ours, and Rich's for the same three.
COLOR_SYSTEM_NAMES: dict[str, ColorSystem] = {
    "truecolor": "truecolor",
    "24bit": "truecolor",
    "256": "256",
    "16": "16",
    "standard": "16",
    "windows": "16",
}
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
DITHERS: tuple[Dither, ...] = get_args(Dither)
RESAMPLES: tuple[Resample, ...] = get_args(Resample)
QUANTIZERS: tuple[Quantizer, ...] = get_args(Quantizer)
#: The most colours a reduced palette may have.
MAX_COLORS = 256
#: The largest picture drawn, in cells: either way, and in all. Far beyond
#: any terminal, and bounded so that a picture's memory stays in the tens of
#: megabytes whatever size is asked for.
MAX_CELLS = 10_000
MAX_AREA = 1_000_000
#: The most bytes read from a stream that cannot seek (stdin).
STREAM_LIMIT = 256 * 1024 * 1024


def color_system_of(name: str) -> ColorSystem:
    """The colour system `name` means ("truecolor", "256", "16", or Rich's
    "24bit", "standard" and "windows"), or ValueError."""
    try:
        return COLOR_SYSTEM_NAMES[name]
    except (KeyError, TypeError):
        raise ValueError(f"colour system must be one of truecolor, 256, 16, not {name!r}") from None


_RGB_FUNCTION = r"\s*rgb\s*\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)\s*"
_HEX = r"\s*#([0-9a-f]{3}|[0-9a-f]{6})\s*"


def parse_colour(text: str) -> RGB:
    """An (r, g, b) triple from "#rrggbb", "#rgb", "rgb(r, g, b)" or a colour
    name ("navy"), or ValueError."""
    # Compiled here, not when the module loads: most pictures have no background.
    hex_match = re.fullmatch(_HEX, text, re.IGNORECASE)
    if hex_match:
        digits = hex_match.group(1)
        if len(digits) == 3:
            digits = "".join(digit * 2 for digit in digits)
        value = int(digits, 16)
        return value >> 16, (value >> 8) & 0xFF, value & 0xFF
    function = re.fullmatch(_RGB_FUNCTION, text, re.IGNORECASE)
    if function:
        return check_rgb(tuple(int(part) for part in function.groups()), text)
    # Names and Pillow's other forms (hsl(), hsv()); Pillow is loaded only here.
    from PIL import ImageColor

    try:
        colour = ImageColor.getrgb(text)
    except (ValueError, OverflowError):
        raise ValueError(f"not a colour: {text!r}") from None
    return check_rgb(colour[:3], text)


def whole_number(value: object) -> int | None:
    """`value` as an int if it is a whole number (a NumPy integer too, but
    not a bool), else None."""
    if isinstance(value, bool):
        return None
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        return None


def cells_of(name: str, value: object) -> int | None:
    """A size in cells (`name`: "width" or "height") as a whole number of
    1 to MAX_CELLS, None for None, or ValueError."""
    if value is None:
        return None
    cells = whole_number(value)
    if cells is None or not 1 <= cells <= MAX_CELLS:
        raise ValueError(f"{name} must be between 1 and {MAX_CELLS} cells, not {value!r}")
    return cells


def check_rgb(colour: object, shown: object = None) -> RGB:
    """`colour` as an (r, g, b) triple of 0-255 integers, or ValueError."""
    if (
        isinstance(colour, tuple)
        and len(colour) == 3
        and all(isinstance(part, int) and not isinstance(part, bool) and 0 <= part <= 255 for part in colour)
    ):
        return colour[0], colour[1], colour[2]
    raise ValueError(f"not a colour: {colour if shown is None else shown!r} (channels are 0-255)")


class _OptionFields(NamedTuple):
    colors: int | None
    quantizer: Quantizer
    dither: Dither
    resample: Resample
    background: RGB | None


class Options(_OptionFields):
    """How to draw a picture: a frozen record, made by keywords.

    `colors`: None keeps every colour the terminal can show (exact colours in
    truecolor; each pixel mapped to the nearest of the terminal's palette in
    256 and 16 colours); N reduces the picture to at most N colours first,
    with `quantizer`. `dither` spreads the difference over neighbouring
    pixels where a palette is used: "ordered" (stable from frame to frame),
    "diffusion" (Floyd-Steinberg, in linear light), "none", or "auto", the
    default (see plain_dither in colour/colouring.py).
    `resample` chooses the resizing filter.
    `background` blends transparent pixels over that colour; without it they
    show the terminal's own background.
    """

    __slots__ = ()

    def __new__(
        cls,
        *,
        colors: int | None = None,
        quantizer: Quantizer = "fastoctree",
        dither: Dither = "auto",
        resample: Resample = "auto",
        background: RGB | None = None,
    ) -> Options:
        if colors is not None:
            whole = whole_number(colors)
            if whole is None or not 1 <= whole <= MAX_COLORS:
                raise ValueError(
                    f"colors must be between 1 and {MAX_COLORS}, or None for every colour, not {colors!r}"
                )
            colors = whole
        made = super().__new__(cls, colors, quantizer, dither, resample, background)
        # An option of named values is checked against the table's, one by one in its order.
        for option in PICTURE_OPTIONS:
            value = getattr(made, option.name, None)
            if option.choices is not None and value not in option.choices:
                raise ValueError(f"{option.name} must be one of {', '.join(option.choices)}, not {value!r}")
        if background is not None:
            made = made._replace(background=check_rgb(background))
        return made

    def replace(self, **changes: Any) -> Options:
        """These options with `changes`, checked as new ones are."""
        return type(self)(**{**self._asdict(), **changes})

    @classmethod
    def of(cls, *, dither: Dither | bool = "auto", background: RGB | str | None = None, **fields: Any) -> Options:
        """Options from the keyword arguments that prepare() and Picture take:
        a background may be a colour text, and dither True means "auto"."""
        if isinstance(dither, bool):
            dither = "auto" if dither else "none"
        if isinstance(background, str):
            background = parse_colour(background)
        return cls(dither=dither, background=background, **fields)


class PictureKeywords(TypedDict, total=False):
    """The keywords prepare(), Picture and PictureWidget take for how a
    picture is drawn, each described in PICTURE_OPTIONS."""

    colors: int | None
    quantizer: Quantizer
    dither: Dither | bool
    resample: Resample
    background: RGB | str | None
    upscale: bool


class PictureOption(NamedTuple):
    """One of PictureKeywords: its default, and how zorvane-show's --help
    tells it, in which group, with its `choices` or the `parse` of its
    text; a keyword whose default is False is a flag."""

    name: str
    default: object
    help: str
    group: Literal["size and place", "colours"] = "colours"
    metavar: str | None = None
    choices: tuple[str, ...] | None = None
    parse: Callable[[str], object] | None = None


#: How a picture is drawn, in the order the constructors and --help show it.
PICTURE_OPTIONS = (
    PictureOption(
        "colors", None, metavar="N", parse=int,
        help=f"reduce each picture to at most N colours, 1-{MAX_COLORS} (default: every colour the terminal shows)",
    ),
    PictureOption("quantizer", "fastoctree", choices=QUANTIZERS,
                  help="how --colors reduces a picture (default: fastoctree)"),
    PictureOption(
        "dither", "auto", choices=DITHERS, metavar="MODE",
        help="spread colour errors where a palette is used: auto (the default: none in 256 colours; in 16 "
        "or with --colors, diffusion for stills and ordered for animations), diffusion (Floyd-Steinberg in "
        "linear light), ordered, or none",
    ),
    PictureOption("resample", "auto", choices=RESAMPLES, metavar="FILTER",
                  help="resizing filter: auto (the default: Lanczos; nearest neighbour to enlarge pixel "
                  f"art), or one of Pillow's: {', '.join(RESAMPLES[1:])}"),
    PictureOption("background", None, metavar="COLOUR", parse=parse_colour,
                  help='blend transparency over this colour ("#203040", "navy"); default: the terminal shows'),
    PictureOption("upscale", False, group="size and place",
                  help="enlarge pictures smaller than the terminal to fill it"),
)  # fmt: skip

_Function = TypeVar("_Function", bound=Callable[..., Any])


def spelled_out(after: str) -> Callable[[_Function], _Function]:
    """Gives a function taking **PictureKeywords the signature help() and
    inspect show with each of PICTURE_OPTIONS, its type and its default, in
    place of the **, after the parameter named `after`."""

    def spell(function: _Function) -> _Function:
        import inspect

        signature = inspect.signature(function)
        kept = [parameter for parameter in signature.parameters.values() if parameter.kind != parameter.VAR_KEYWORD]
        at = [parameter.name for parameter in kept].index(after) + 1
        keywords = [
            inspect.Parameter(option.name, inspect.Parameter.KEYWORD_ONLY, default=option.default,
                              annotation=_annotation_text(PictureKeywords.__annotations__[option.name]))
            for option in PICTURE_OPTIONS
        ]  # fmt: skip
        setattr(function, "__signature__", signature.replace(parameters=[*kept[:at], *keywords, *kept[at:]]))
        return function

    return spell


def _annotation_text(annotation: object) -> object:
    # As written, the way the rest of a signature shows under postponed annotations.
    return annotation.__forward_arg__ if isinstance(annotation, ForwardRef) else annotation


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
