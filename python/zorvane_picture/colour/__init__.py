"""Colours: the picture's pixels as keys for a colour system, through the
engine.

- colouring.py: truecolor, 256 and 16 colours, with their dithers;
- reduced.py: a picture reduced to `colors` colours first;
- terminal_palette.py: the terminal's fixed palettes and nearest-colour
  tables, as the engine holds them;
- difference.py: CIEDE2000 and sRGB to CIELAB, for the benchmarks and for
  scripts/nearest_colour_tables.py, which makes the engine's tables.
"""
