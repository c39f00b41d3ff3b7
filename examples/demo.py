"""Draws the bundled landscape in the terminal with Rich, through zorvane.

    python examples/demo.py

The picture is drawn at its own size, one column per pixel, and shrunk only
when the terminal is narrower. Rich picks the colour depth from the terminal;
COLORTERM=truecolor gives the picture's exact colours.
"""

from pathlib import Path

from PIL import Image
from rich.console import Console

from zorvane_picture import Picture

PICTURE = Path(__file__).resolve().parent.parent / "assets" / "landscape.png"


def main():
    console = Console()
    width, height = Image.open(PICTURE).size
    columns = min(width, console.width)
    console.print(Picture(PICTURE, width=columns))
    console.print(
        f"{PICTURE.name}, {width}x{height} pixels, as {columns} columns of zorvane cells",
        style="dim",
        highlight=False,
    )


if __name__ == "__main__":
    main()
