"""Prepared cells and what they are written as.

- prepared.py: Prepared, a picture's colour keys two pixels a cell;
- text.py: a Prepared picture as escape sequences (ansi_bytes, ansi_text);
- blocks.py: the half blocks and the colour pairs Rich draws.
"""
