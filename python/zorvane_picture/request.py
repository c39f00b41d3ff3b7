"""How a picture is to be drawn, made once at each entry point (the viewer,
prepare(), Picture) by keywords, and passed whole to the pipeline."""

from __future__ import annotations

from typing import Any, NamedTuple, Unpack

from .options import ColorSystem, Options, PictureKeywords, Protocol, cells_of, color_system_of, protocol_of


class _RequestFields(NamedTuple):
    width: int | None
    height: int | None
    upscale: bool
    color_system: ColorSystem
    options: Options
    protocol: Protocol


class Request(_RequestFields):
    """A picture's size in cells (`width` across, `height` lines down; with
    neither it fits the space it is given), whether it may be enlarged
    beyond its own size to fill that space, the colour system it is drawn
    in, how its colours are chosen, and how it is drawn: in half blocks, or
    with its own pixels by a picture protocol ("auto": the terminal's). A
    frozen record, made by keywords."""

    __slots__ = ()

    def __new__(
        cls,
        *,
        width: int | None = None,
        height: int | None = None,
        upscale: bool = False,
        color_system: ColorSystem | str = "truecolor",
        options: Options | None = None,
        protocol: Protocol | str = "half",
    ) -> Request:
        return super().__new__(cls, cells_of("width", width), cells_of("height", height), upscale,
                               color_system_of(color_system), options or Options(), protocol_of(protocol))  # fmt: skip

    def replace(self, **changes: Any) -> Request:
        """This request with `changes`, checked as a new one is."""
        return type(self)(**{**self._asdict(), **changes})

    @classmethod
    def of(
        cls,
        width: int | None = None,
        height: int | None = None,
        *,
        color_system: ColorSystem | str = "truecolor",
        protocol: Protocol | str = "half",
        **keywords: Unpack[PictureKeywords],
    ) -> Request:
        """A request from the keyword arguments prepare() and Picture take."""
        unknown = keywords.keys() - PictureKeywords.__annotations__.keys()
        if unknown:
            raise TypeError(f"unexpected keyword argument {min(unknown)!r}")
        upscale = keywords.pop("upscale", False)
        return cls(width=width, height=height, upscale=upscale, color_system=color_system,
                   options=Options.of(**keywords), protocol=protocol)  # fmt: skip
