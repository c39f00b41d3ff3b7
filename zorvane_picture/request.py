"""How a picture is to be drawn, made once at each entry point (the viewer,
prepare(), Picture) by keywords, and passed whole to the pipeline."""

from __future__ import annotations

from dataclasses import dataclass, field

from .options import MAX_CELLS, RGB, ColorSystem, Dither, Options, Quantizer, Resample, color_system_of, whole_number
from .protocols import Protocol, protocol_of


@dataclass(frozen=True, kw_only=True)
class Request:
    """A picture's size in cells (`width` across, `height` lines down; with
    neither it fits the space it is given), whether it may be enlarged
    beyond its own size to fill that space, the colour system it is drawn
    in, how its colours are chosen, and how it is drawn: in half blocks, or
    with its own pixels by a picture protocol ("auto": the terminal's)."""

    width: int | None = None
    height: int | None = None
    upscale: bool = False
    color_system: ColorSystem = "truecolor"
    options: Options = field(default_factory=Options)
    protocol: Protocol = "half"

    def __post_init__(self) -> None:
        for name in ("width", "height"):
            value = getattr(self, name)
            if value is None:
                continue
            cells = whole_number(value)
            if cells is None or not 1 <= cells <= MAX_CELLS:
                raise ValueError(f"{name} must be between 1 and {MAX_CELLS} cells, not {value!r}")
            object.__setattr__(self, name, cells)
        object.__setattr__(self, "color_system", color_system_of(self.color_system))
        object.__setattr__(self, "protocol", protocol_of(self.protocol))

    @classmethod
    def of(
        cls,
        width: int | None = None,
        height: int | None = None,
        *,
        color_system: ColorSystem | str = "truecolor",
        colors: int | None = None,
        quantizer: Quantizer = "fastoctree",
        dither: Dither | bool = "auto",
        resample: Resample = "auto",
        background: RGB | str | None = None,
        upscale: bool = False,
        protocol: Protocol | str = "half",
    ) -> Request:
        """A request from the keyword arguments prepare() and Picture take."""
        options = Options.of(colors=colors, quantizer=quantizer, dither=dither, resample=resample,
                             background=background)  # fmt: skip
        return cls(width=width, height=height, upscale=upscale, color_system=color_system_of(color_system),
                   options=options, protocol=protocol_of(protocol))  # fmt: skip
