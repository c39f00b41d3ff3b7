"""A plain sixel decoder and band writer, one pixel at a time, to hold the
engine's sixel images against: decoding tells which register painted each
pixel (and whether any pixel was painted twice), and writing the bands again
from those registers gives the bytes the engine must have written."""

from __future__ import annotations

import re
from dataclasses import dataclass

INTRODUCER = b"\x1bP0;1;0q"
TERMINATOR = b"\x1b\\"
_RASTER = re.compile(rb'"1;1;(\d+);(\d+)')
_COLOUR = re.compile(rb"#(\d+);2;(\d+);(\d+);(\d+)")
_SELECT = re.compile(rb"#(\d+)")
_REPEAT = re.compile(rb"!(\d+)([?-~])")


@dataclass
class Decoded:
    width: int
    height: int
    #: Register percentages, by register number.
    colours: dict[int, tuple[int, int, int]]
    #: The register that painted each pixel, or None.
    registers: list[list[int | None]]
    painted_twice: int

    def rgb(self, register: int) -> tuple[int, int, int]:
        """What a terminal shows for a register: its percentages in 0-255."""
        return tuple(round(percent * 255 / 100) for percent in self.colours[register])  # type: ignore[return-value]


def decode(image: bytes) -> Decoded:
    """The registers a sixel image (as the engine writes it: 1:1 pixels,
    raster size, RGB registers) paints each pixel with."""
    assert image.startswith(INTRODUCER) and image.endswith(TERMINATOR), image[:20]
    body = image[len(INTRODUCER) : -len(TERMINATOR)]
    raster = _RASTER.match(body)
    assert raster, body[:20]
    width, height = int(raster.group(1)), int(raster.group(2))
    position = raster.end()
    colours: dict[int, tuple[int, int, int]] = {}
    while (colour := _COLOUR.match(body, position)) is not None:
        number, *percents = map(int, colour.groups())
        assert number not in colours and all(0 <= p <= 100 for p in percents)
        colours[number] = (percents[0], percents[1], percents[2])
        position = colour.end()
    registers: list[list[int | None]] = [[None] * width for _ in range(height)]
    painted_twice = 0
    band = x = 0
    current = None
    while position < len(body):
        byte = body[position : position + 1]
        if byte == b"#":
            select = _SELECT.match(body, position)
            assert select
            current = int(select.group(1))
            assert current in colours
            position = select.end()
            continue
        if byte == b"$":
            x, position = 0, position + 1
            continue
        if byte == b"-":
            band, x, position = band + 1, 0, position + 1
            continue
        count = 1
        repeat = _REPEAT.match(body, position)
        if repeat:
            count = int(repeat.group(1))
            byte = repeat.group(2)
            position = repeat.end()
        else:
            position += 1
        bits = byte[0] - 0x3F
        assert 0 <= bits < 64, byte
        for column in range(x, x + count):
            for row in range(6):
                if bits >> row & 1:
                    y = band * 6 + row
                    assert y < height and column < width, (column, y)
                    painted_twice += registers[y][column] is not None
                    registers[y][column] = current
        x += count
    return Decoded(width, height, colours, registers, painted_twice)


def _sixels(bits: int, count: int) -> bytes:
    sixel = bytes([0x3F + bits])
    return b"!%d" % count + sixel if count >= 4 else sixel * count


def write_bands(decoded: Decoded) -> bytes:
    """The bands as they should be written for these registers: each band's
    colours in register order, each colour's sixels across with runs of
    four or more repeated, '$' between colours, '-' between bands."""
    out = []
    for top in range(0, decoded.height, 6):
        rows = decoded.registers[top : top + 6]
        colours = []
        for register in sorted({r for row in rows for r in row if r is not None}):
            line = [sum(1 << r for r, row in enumerate(rows) if row[x] == register) for x in range(decoded.width)]
            while line and line[-1] == 0:
                line.pop()
            written, x = b"", 0
            while x < len(line):
                end = x
                while end < len(line) and line[end] == line[x]:
                    end += 1
                written += _sixels(line[x], end - x)
                x = end
            colours.append(b"#%d" % register + written)
        out.append(b"$".join(colours))
    return b"-".join(out)


def head(decoded: Decoded) -> bytes:
    """The introducer, raster size and registers."""
    registers = b"".join(b"#%d;2;%d;%d;%d" % (n, *decoded.colours[n]) for n in sorted(decoded.colours))
    return INTRODUCER + b'"1;1;%d;%d' % (decoded.width, decoded.height) + registers
