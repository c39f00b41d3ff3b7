"""Pictures that move: frames, their clock, and the player.

- frames.py: a frame source, a moment (a frame and when it is due), rounds;
- pace.py: the clock, speeds and time stamps;
- playback.py: the player, which draws each frame on a screen when due and
  skips a frame that would be late.
"""
