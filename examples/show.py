"""Draws any picture Pillow can read in the terminal through zorvane.

    python examples/show.py PATH [--width N]
"""

import argparse
import shutil
import sys

from terminal_picture import PictureError, draw, load_picture


def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="show.py",
        description="Draw a picture in the terminal with half blocks, two pixel rows per line.",
        epilog="Colours follow the terminal: set COLORTERM=truecolor for exact ones, "
        "FORCE_COLOR=1 to keep them when the output is not a terminal.",
    )
    parser.add_argument("path", metavar="PATH", help="the picture (PNG, JPEG, GIF, ... anything Pillow reads)")
    parser.add_argument(
        "--width",
        type=positive_int,
        metavar="N",
        help="columns to draw across (default: the terminal's width); the height keeps the aspect ratio",
    )
    return parser.parse_args(argv)


def main(argv=None):
    arguments = parse_arguments(argv)
    try:
        picture = load_picture(arguments.path)
    except PictureError as error:
        print(f"show.py: {error}", file=sys.stderr)
        return 1
    draw(picture, arguments.width or shutil.get_terminal_size().columns)
    return 0


if __name__ == "__main__":
    sys.exit(main())
