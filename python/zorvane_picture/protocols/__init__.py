"""Pictures with their own pixels, through the terminal picture protocols
(which one a terminal speaks, and the names of the protocols, live in
terminal/detect.py and options.py):

- kitty.py: kitty's graphics protocol (kitty, WezTerm, Ghostty, Konsole);
- iterm2.py: iTerm2's inline images (iTerm2, WezTerm, mlterm, VS Code);
- sixel.py: DEC sixel images, made by the engine (xterm -ti vt340, foot,
  mlterm, Windows Terminal, Konsole, VS Code);
- sizes.py: a picture's size in pixels and its footprint in cells;
- images.py: a picture fitted and encoded for its protocol;
- pixel_picture.py: such a picture as a record, loading no protocol.

Drawing them in place is screens/pixels.py's; tmux's passthrough is
terminal/tmux.py's.
"""
