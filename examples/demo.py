"""Renders a small built-in frame and prints the cell strings."""

import numpy as np

import zorvane

PALETTE = ["rgb(0,0,0)", "rgb(255,0,0)", "rgb(0,255,0)", "rgb(0,0,255)"]


def main():
    image = np.add.outer(np.arange(4), np.arange(6)).astype(np.int64) % len(PALETTE)
    cells = zorvane._colour_strings_with_newlines_quibrel(image, PALETTE)
    print(cells)


if __name__ == "__main__":
    main()
