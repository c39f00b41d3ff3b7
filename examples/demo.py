"""Draws the bundled landscape in the terminal through zorvane.

    python examples/demo.py

The picture is drawn at its own size, one column per pixel, and shrunk only
when the terminal is narrower. Rich picks the colour depth from the terminal;
COLORTERM=truecolor gives the picture's exact colours.
"""

import shutil

from rich.console import Console

from terminal_picture import DEFAULT_PICTURE, draw, load_picture


def main():
    console = Console()
    picture = load_picture(DEFAULT_PICTURE)
    columns = min(picture.width, shutil.get_terminal_size().columns)
    draw(picture, columns, console)
    console.print(
        f"{DEFAULT_PICTURE.name}, {picture.width}x{picture.height} pixels, "
        f"as {columns} columns of zorvane cells",
        style="dim",
        highlight=False,
    )


if __name__ == "__main__":
    main()
