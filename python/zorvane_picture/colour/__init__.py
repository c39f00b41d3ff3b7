"""Colours: the picture's pixels as keys for a colour system, through the
engine.

- colouring.py: truecolor, 256 and 16 colours, with their dithers;
- reduced.py: a picture reduced to `colors` colours first;
- terminal_palette.py: the terminal's fixed palettes and the shipped
  nearest-colour tables (terminal_palette.bin);
- palette_tables.py: the script that builds those tables, with NumPy;
- difference.py: CIEDE2000 and sRGB to CIELAB, for the tables and the
  benchmarks.
"""
