"""Where frames are drawn in place on a terminal: in half blocks, or with
their own pixels.

- screen.py: the one interface the player draws on, Screen;
- half_blocks.py: half blocks rewriting only the runs that changed since
  the frame before;
- changed_lines.py: those runs, found line by line;
- pixels.py: a picture protocol's frames, each one synchronized update.
"""
