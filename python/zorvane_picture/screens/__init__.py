"""Where frames are drawn in place on a terminal: in half blocks, or with
their own pixels.

- screen.py: the one interface the player draws on, Screen;
- half_blocks.py: half blocks rewriting only the cells that changed since
  the frame before (found by the engine on the keys of both frames);
- pixels.py: a picture protocol's frames, each one synchronized update.
"""
